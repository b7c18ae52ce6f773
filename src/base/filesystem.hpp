#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/file.hpp"
#include "base/filesystem_error.hpp"

namespace tarnwell::filesystem {

// Knows where the controller keeps its files: `~/.tarnwell`, its `certificates` folder and
// `logs.txt`. Holds no data and caches nothing: every call looks the home directory up again
// (HOME when set, else the user database). A home directory that is empty, relative or not
// UTF-8 is none: every call then fails with `HomeDirectoryError` saying what is wrong with it.
// Every other error names the path it concerns. Safe from any thread.
class FileSystem {
 public:
  // The home directory joined with ".tarnwell".
  std::expected<std::filesystem::path, FilesystemError> get_controller_directory() const;

  // The controller directory joined with "certificates".
  std::expected<std::filesystem::path, FilesystemError> get_certificate_directory() const;

  // Where the certificate of `hostname` is stored, whether or not a file is there: the host name
  // with every "." and "/" replaced by "_", then "_certificate.pem", directly in the certificate
  // folder.
  std::expected<std::filesystem::path, FilesystemError> construct_certificate_filepath(
      std::string_view hostname) const;

  // That path when something (a file, a folder) exists at it, following links; nothing when the
  // metadata cannot be read for any reason.
  std::expected<std::optional<std::filesystem::path>, FilesystemError> get_certificate_filepath(
      std::string_view hostname) const;

  // Creates the controller directory and its certificate folder for this user alone (0700,
  // whatever the umask), and missing parents of the controller directory with the usual modes.
  // Folders that exist already are left as they are.
  std::expected<void, FilesystemError> ensure_controller_directory_structure_exists() const;

  // `logs.txt` in the controller directory, opened for appending (created 0600, never
  // truncated). Opened without blocking: anything but a regular file (a named pipe, a folder) is
  // refused with `NotARegularFile` at once.
  std::expected<File, FilesystemError> get_log_file() const;
};

// The file name under which the certificate of `hostname` is stored.
std::string certificate_file_name(std::string_view hostname);

}  // namespace tarnwell::filesystem
