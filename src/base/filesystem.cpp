#include "base/filesystem.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/utf8.hpp"

namespace tarnwell::filesystem {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// A home directory is usable only as an absolute path in UTF-8: an empty or relative one would
// put the files wherever the program was started, and the API hands paths on in JSON.
std::expected<std::filesystem::path, FilesystemError> usable_home(std::string_view home,
                                                                  std::string_view source) {
  if (home.empty()) {
    return std::unexpected(
        FilesystemError::home_directory_error(std::string(source) + " is empty"));
  }
  if (!text::is_valid_utf8(home)) {
    return std::unexpected(FilesystemError::home_directory_error(
        std::string(source) + " is not valid UTF-8: " + text::to_valid_utf8_lossy(home)));
  }
  if (home.front() != '/') {
    return std::unexpected(FilesystemError::home_directory_error(
        std::string(source) + " is a relative path: " + std::string(home)));
  }
  return std::filesystem::path(home);
}

std::expected<std::filesystem::path, FilesystemError> home_directory() {
  if (const char* home = std::getenv("HOME")) return usable_home(home, "HOME");
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::unexpected(FilesystemError::home_directory_error());
  }
  return usable_home(found->pw_dir, "The home directory in the user database");
}

// Creates the folder `path` for this user alone (0700, whatever the umask); one that exists
// already is fine. Its parent must exist.
std::expected<void, FilesystemError> make_private_directory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    if (::chmod(path.c_str(), 0700) != 0)
      return std::unexpected(FilesystemError(path, last_error()));
    return {};
  }
  const std::error_code failure = last_error();
  struct stat info {};
  if (failure == std::errc::file_exists && ::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return std::unexpected(FilesystemError(path, std::make_error_code(std::errc::not_a_directory)));
  }
  return std::unexpected(FilesystemError(path, failure));
}

}  // namespace

std::string certificate_file_name(std::string_view hostname) {
  std::string name(hostname);
  for (char& c : name) {
    if (c == '.' || c == '/') c = '_';
  }
  name.append("_certificate.pem");
  return name;
}

std::expected<std::filesystem::path, FilesystemError> FileSystem::get_controller_directory() const {
  auto home = home_directory();
  if (!home) return std::unexpected(home.error());
  return *home / ".tarnwell";
}

std::expected<std::filesystem::path, FilesystemError> FileSystem::get_certificate_directory()
    const {
  auto controller = get_controller_directory();
  if (!controller) return std::unexpected(controller.error());
  return *controller / "certificates";
}

std::expected<std::filesystem::path, FilesystemError> FileSystem::construct_certificate_filepath(
    std::string_view hostname) const {
  auto certificates = get_certificate_directory();
  if (!certificates) return std::unexpected(certificates.error());
  return *certificates / certificate_file_name(hostname);
}

std::expected<std::optional<std::filesystem::path>, FilesystemError>
FileSystem::get_certificate_filepath(std::string_view hostname) const {
  auto path = construct_certificate_filepath(hostname);
  if (!path) return std::unexpected(path.error());
  // A name with a NUL byte cannot exist on disk; the system call would see a shorter name.
  if (hostname.find('\0') != std::string_view::npos) return std::nullopt;
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) return std::nullopt;
  return std::optional(*path);
}

std::expected<void, FilesystemError> FileSystem::ensure_controller_directory_structure_exists()
    const {
  auto controller = get_controller_directory();
  if (!controller) return std::unexpected(controller.error());
  // The home directory and what leads to it are the user's, made with the usual modes.
  std::error_code ec;
  std::filesystem::create_directories(controller->parent_path(), ec);
  if (ec) return std::unexpected(FilesystemError(controller->parent_path(), ec));
  if (auto made = make_private_directory(*controller); !made) return made;
  auto certificates = get_certificate_directory();
  if (!certificates) return std::unexpected(certificates.error());
  return make_private_directory(*certificates);
}

std::expected<File, FilesystemError> FileSystem::get_log_file() const {
  auto controller = get_controller_directory();
  if (!controller) return std::unexpected(controller.error());
  const auto path = *controller / "logs.txt";
  // Without blocking, so that a named pipe in its place is refused instead of stalling the start.
  File file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   0600));
  struct stat info {};
  if (!file.is_open()) {
    const std::error_code failure = last_error();
    // A pipe without a reader refuses a writer that does not wait (ENXIO).
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return std::unexpected(
          FilesystemError::not_a_regular_file(path, file_type_name(info.st_mode)));
    }
    return std::unexpected(FilesystemError(path, failure));
  }
  if (::fstat(file.fd(), &info) != 0) return std::unexpected(FilesystemError(path, last_error()));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(FilesystemError::not_a_regular_file(path, file_type_name(info.st_mode)));
  }
  const int flags = ::fcntl(file.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(FilesystemError(path, last_error()));
  }
  return file;
}

}  // namespace tarnwell::filesystem
