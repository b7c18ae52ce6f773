#include "commands/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

namespace tarnwell::commands {
namespace {

using filesystem::File;
using filesystem::FilesystemError;

std::error_code last_error() { return {errno, std::system_category()}; }

// Copies at most `limit` bytes; a read error or a longer file fails for `read`, a write error for
// `written`.
std::expected<void, FilesystemError> copy_content(const File& from,
                                                  const std::filesystem::path& read,
                                                  std::size_t limit, const File& to,
                                                  const std::filesystem::path& written) {
  char buffer[65536];
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(from.fd(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FilesystemError(read, last_error()));
    }
    if (n == 0) return {};
    total += static_cast<std::size_t>(n);
    if (total > limit) {
      return std::unexpected(
          FilesystemError(read, std::make_error_code(std::errc::file_too_large)));
    }
    if (auto ec = to.write_all(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      return std::unexpected(FilesystemError(written, ec));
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

std::expected<void, FilesystemError> replace_with_copy(const File& source,
                                                       const std::filesystem::path& source_path,
                                                       std::size_t limit,
                                                       const std::filesystem::path& destination) {
  // A NUL byte would silently shorten the path the system sees.
  if (destination.native().find('\0') != std::string::npos) {
    return std::unexpected(
        FilesystemError(destination, std::make_error_code(std::errc::invalid_argument)));
  }
  const std::filesystem::path folder = destination.parent_path();
  // Short, so that any name the folder can hold can be replaced; it does not end in
  // "_certificate.pem", so it is never taken for a host's. Created exclusively, 0600.
  std::string pattern = (folder / ".tmp-XXXXXX").string();
  File to(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!to.is_open()) return std::unexpected(FilesystemError(folder, last_error()));
  TemporaryFile temporary(pattern);

  if (auto copied = copy_content(source, source_path, limit, to, destination); !copied)
    return copied;
  if (::fchmod(to.fd(), 0600) != 0 || ::fsync(to.fd()) != 0 || ::close(to.release()) != 0) {
    return std::unexpected(FilesystemError(destination, last_error()));
  }
  if (::rename(temporary.path().c_str(), destination.c_str()) != 0) {
    return std::unexpected(FilesystemError(destination, last_error()));
  }
  temporary.keep();
  // The rename is on the disk only once the folder is.
  File directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.is_open() || ::fsync(directory.fd()) != 0) {
    return std::unexpected(FilesystemError(folder, last_error()));
  }
  return {};
}

}  // namespace tarnwell::commands
