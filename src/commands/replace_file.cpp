#include "commands/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

#include "base/file.hpp"

namespace tarnwell::commands {
namespace {

using filesystem::File;

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::system_category()));
}

std::expected<void, std::error_code> copy_content(const File& from, const File& to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from.fd(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return {};
    if (auto ec = to.write_all(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      return std::unexpected(ec);
    }
  }
}

// Removes the temporary file unless the rename has taken it over.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

std::expected<void, std::error_code> replace_with_copy(const std::filesystem::path& source,
                                                       const std::filesystem::path& destination) {
  // A NUL byte would silently shorten the path the system sees.
  if (source.native().find('\0') != std::string::npos ||
      destination.native().find('\0') != std::string::npos) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  // Not blocking on open, so that a named pipe is refused below instead of stalling.
  File from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!from.is_open()) return last_error();
  struct stat info {};
  if (::fstat(from.fd(), &info) != 0) return last_error();
  if (S_ISDIR(info.st_mode))
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(info.st_mode))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  const int flags = ::fcntl(from.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(from.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();

  // Short, so that any name the folder can hold can be replaced; it does not end in
  // "_certificate.pem", so it is never taken for a host's. Created exclusively.
  std::string pattern = (destination.parent_path() / ".tmp-XXXXXX").string();
  File to(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!to.is_open()) return last_error();
  TemporaryFile temporary(pattern);

  if (auto copied = copy_content(from, to); !copied) return copied;
  if (::fchmod(to.fd(), info.st_mode & 0777) != 0) return last_error();
  if (::fsync(to.fd()) != 0) return last_error();
  if (::close(to.release()) != 0) return last_error();
  if (::rename(temporary.path().c_str(), destination.c_str()) != 0) return last_error();
  temporary.keep();
  return {};
}

}  // namespace tarnwell::commands
