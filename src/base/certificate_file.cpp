/*
 * Opens the file first and then examines the descriptor, so the type and size checks, and later
 * the reading, concern the same file even if the path is replaced meanwhile. The reader builds on
 * the opener and counts the bytes again, because the size seen at opening can change. Failures
 * travel as a `FilesystemError` with the path, which the last function turns into a sentence.
 */
#include "base/certificate_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <fmt/format.h>

namespace tarnwell::filesystem {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::expected<File, FilesystemError> open_certificate_file(const std::filesystem::path& path) {
  // A NUL byte would silently shorten the path the system sees.
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(
        FilesystemError(path, std::make_error_code(std::errc::invalid_argument)));
  }
  // `O_NOCTTY` keeps a terminal found at this path from becoming the controlling terminal of the
  // process.
  File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.is_open()) return std::unexpected(FilesystemError(path, last_error()));
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return std::unexpected(FilesystemError(path, last_error()));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(FilesystemError::not_a_regular_file(path, file_type_name(info.st_mode)));
  }
  // A file of exactly 1048576 bytes passes; one byte more is refused.
  if (static_cast<std::uintmax_t>(info.st_size) > kCertificateFileLimit) {
    return std::unexpected(FilesystemError(path, std::make_error_code(std::errc::file_too_large)));
  }
  return file;
}

std::expected<std::string, FilesystemError> read_certificate_file(
    const std::filesystem::path& path) {
  auto file = open_certificate_file(path);
  if (!file) return std::unexpected(file.error());
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file->fd(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FilesystemError(path, last_error()));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    // Tested after the append, so `content` exceeds the bound by at most one buffer (16384 bytes)
    // before the reading stops.
    if (content.size() > kCertificateFileLimit) {
      return std::unexpected(
          FilesystemError(path, std::make_error_code(std::errc::file_too_large)));
    }
  }
  return content;
}

std::string certificate_file_reason(const FilesystemError& error) {
  // The kind comes first because `cause()` is empty for the other kinds and must not be
  // dereferenced then.
  if (error.kind() == FilesystemError::Kind::IoError &&
      *error.cause() == std::errc::file_too_large) {
    return fmt::format("{} is larger than {} KiB.", error.path().string(),
                       kCertificateFileLimit / 1024);
  }
  if (error.kind() == FilesystemError::Kind::IoError) {
    return fmt::format("{}: {}.", error.path().string(), error.cause()->message());
  }
  return error.display() + ".";
}

}  // namespace tarnwell::filesystem
