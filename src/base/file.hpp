#pragma once

#include <string_view>
#include <system_error>

namespace tarnwell::filesystem {

// An owned file descriptor, closed when the object goes.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();

  // Writes all of `bytes` with as few system calls as the kernel allows (one for a regular file
  // opened for appending); retries on interruption.
  std::error_code write_all(std::string_view bytes) const;

 private:
  int fd_ = -1;
};

}  // namespace tarnwell::filesystem
