/*
 * Keeps one owner for each descriptor: a move takes the number out through `release`, which leaves
 * -1 behind, and the destructor and assignment skip `close` for a negative number.
 */
#include "base/file.hpp"

#include <unistd.h>
#include <cerrno>

namespace tarnwell::filesystem {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

int File::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::error_code File::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    // After a partial write only the rest is sent: 4 of 10 bytes taken leave 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace tarnwell::filesystem
