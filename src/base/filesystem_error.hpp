#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/debug_form.hpp"

namespace tarnwell::filesystem {

// The error of every controller-directory operation. Every variant about a file names its path.
class FilesystemError {
 public:
  enum class Kind { IoError, HomeDirectoryError, NotARegularFile };

  // An operating-system error met at `path`.
  FilesystemError(std::filesystem::path path, std::error_code io)
      : kind_(Kind::IoError), path_(std::move(path)), io_(io) {}
  // No usable home directory; `reason` says what is wrong with the one found, if one was.
  static FilesystemError home_directory_error(std::string reason = {});
  // Something other than a regular file stands at `path`; `found` names it ("a named pipe").
  static FilesystemError not_a_regular_file(std::filesystem::path path, std::string_view found);

  Kind kind() const { return kind_; }
  // The underlying system error of `IoError`; none for the others.
  std::optional<std::error_code> cause() const;
  // The path concerned; empty for `HomeDirectoryError`.
  const std::filesystem::path& path() const { return path_; }
  // What is wrong with the home directory found ("HOME is empty"), or what stands in place of a
  // regular file ("a named pipe"); empty otherwise.
  const std::string& detail() const { return detail_; }

  // "IO error: /home/u/.tarnwell: Permission denied (os error 13)",
  // "Couldn't get home directory: HOME is empty" or "/home/u/.tarnwell/logs.txt is a named pipe,
  // not a regular file".
  std::string display() const;

  friend bool operator==(const FilesystemError&, const FilesystemError&) = default;

 private:
  explicit FilesystemError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::filesystem::path path_;
  std::error_code io_;
  std::string detail_;
};

// `IoError("/home/u/.tarnwell", Os { code: 13, kind: PermissionDenied, message: "..." })`,
// `HomeDirectoryError`, `HomeDirectoryError("HOME is empty")` or
// `NotARegularFile("/home/u/.tarnwell/logs.txt", "a named pipe")`.
void debug_fmt(debug_form::Formatter& f, const FilesystemError& e);

// What the file type in `mode` (from stat) is, for a person: "a regular file", "a folder",
// "a named pipe", "a character device", "a block device", "a socket" or "a symbolic link".
std::string_view file_type_name(unsigned mode);

}  // namespace tarnwell::filesystem
