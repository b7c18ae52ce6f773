/*
 * Builds the errors that carry more than a system code and renders every kind in two forms, a
 * sentence for a person and a debug form for logs. The kind decides which of path, system error
 * and detail are filled in, so both forms switch on it before reading them.
 */
#include "base/filesystem_error.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

namespace tarnwell::filesystem {

FilesystemError FilesystemError::home_directory_error(std::string reason) {
  FilesystemError error(Kind::HomeDirectoryError);
  error.detail_ = std::move(reason);
  return error;
}

FilesystemError FilesystemError::not_a_regular_file(std::filesystem::path path,
                                                    std::string_view found) {
  FilesystemError error(Kind::NotARegularFile);
  error.path_ = std::move(path);
  // Copied into the error's own string, so the text behind `found` need not outlive the call.
  error.detail_ = found;
  return error;
}

// Decided by the kind, not by `io_`: in the other kinds `io_` is a default code, which would read
// as success.
std::optional<std::error_code> FilesystemError::cause() const {
  if (kind_ == Kind::IoError) return io_;
  return std::nullopt;
}

std::string FilesystemError::display() const {
  switch (kind_) {
    case Kind::HomeDirectoryError:
      if (detail_.empty()) return "Couldn't get home directory";
      return "Couldn't get home directory: " + detail_;
    case Kind::NotARegularFile:
      return fmt::format("{} is {}, not a regular file", path_.string(), detail_);
    case Kind::IoError:
      // Leads to the return below the switch, which also gives the function a result after its
      // last case.
      break;
  }
  return fmt::format("IO error: {}: {} (os error {})", path_.string(), io_.message(), io_.value());
}

void debug_fmt(debug_form::Formatter& f, const FilesystemError& e) {
  switch (e.kind()) {
    case FilesystemError::Kind::HomeDirectoryError:
      // An empty detail prints the bare name, not a pair of parentheses around `""`.
      if (e.detail().empty()) {
        f.write("HomeDirectoryError");
      } else {
        debug_form::TupleBuilder(f, "HomeDirectoryError").field(e.detail()).finish();
      }
      return;
    case FilesystemError::Kind::NotARegularFile:
      debug_form::TupleBuilder(f, "NotARegularFile")
          .field(e.path().string())
          .field(e.detail())
          .finish();
      return;
    case FilesystemError::Kind::IoError:
      // The cause is present for this kind, and its own overload nests it as `Os { ... }` or
      // `Custom { ... }`.
      debug_form::TupleBuilder(f, "IoError").field(e.path().string()).field(*e.cause()).finish();
      return;
  }
}

std::string_view file_type_name(unsigned mode) {
  // The mask drops the permission bits, so on Linux octal 100644 becomes 100000, which is
  // `S_IFREG`.
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a folder";
    case S_IFIFO:
      return "a named pipe";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    // `stat` follows links, so this case needs a mode that was read without following them.
    case S_IFLNK:
      return "a symbolic link";
  }
  return "not a file";
}

}  // namespace tarnwell::filesystem
