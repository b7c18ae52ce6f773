#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "base/debug_form.hpp"

namespace tarnwell::filesystem {

// The error of every controller-directory operation.
class FilesystemError {
 public:
  enum class Kind { IoError, HomeDirectoryError };

  // An operating-system error; converts implicitly where a FilesystemError is expected.
  FilesystemError(std::error_code io) : kind_(Kind::IoError), io_(io) {}  // NOLINT
  static FilesystemError home_directory_error() { return FilesystemError(); }

  Kind kind() const { return kind_; }
  // The underlying system error of `IoError`; none for `HomeDirectoryError`.
  std::optional<std::error_code> cause() const;

  // "IO error: No such file or directory (os error 2)" or "Couldn't get home directory".
  std::string display() const;

  friend bool operator==(const FilesystemError&, const FilesystemError&) = default;

 private:
  FilesystemError() : kind_(Kind::HomeDirectoryError) {}
  Kind kind_;
  std::error_code io_;
};

// `IoError(Os { code: 2, kind: NotFound, message: "..." })` or `HomeDirectoryError`.
void debug_fmt(debug_form::Formatter& f, const FilesystemError& e);

}  // namespace tarnwell::filesystem
