#include "base/filesystem_error.hpp"

#include <fmt/format.h>

namespace tarnwell::filesystem {

std::optional<std::error_code> FilesystemError::cause() const {
  if (kind_ == Kind::IoError) return io_;
  return std::nullopt;
}

std::string FilesystemError::display() const {
  if (kind_ == Kind::HomeDirectoryError) return "Couldn't get home directory";
  return fmt::format("IO error: {} (os error {})", io_.message(), io_.value());
}

void debug_fmt(debug_form::Formatter& f, const FilesystemError& e) {
  if (e.kind() == FilesystemError::Kind::HomeDirectoryError) {
    f.write("HomeDirectoryError");
  } else {
    debug_form::TupleBuilder(f, "IoError").field(*e.cause()).finish();
  }
}

}  // namespace tarnwell::filesystem
