#include "base/certificate_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "base/file.hpp"

namespace tarnwell::filesystem {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::expected<std::string, std::error_code> read_certificate_file(
    const std::filesystem::path& path) {
  filesystem::File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.is_open()) return std::unexpected(last_error());
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > kCertificateFileLimit) {
      return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
  }
  return content;
}

}  // namespace tarnwell::filesystem
