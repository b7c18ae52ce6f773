#include "base/filesystem.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tarnwell::filesystem {
namespace {

std::optional<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME")) return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::error_code make_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return ec;
  // create_directories reports success for an existing non-directory only on some paths.
  if (!std::filesystem::is_directory(path, ec))
    return std::make_error_code(std::errc::not_a_directory);
  return {};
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
  if (!home) return std::unexpected(FilesystemError::home_directory_error());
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
  if (auto ec = make_directories(*controller)) return std::unexpected(FilesystemError(ec));
  auto certificates = get_certificate_directory();
  if (!certificates) return std::unexpected(certificates.error());
  if (auto ec = make_directories(*certificates)) return std::unexpected(FilesystemError(ec));
  return {};
}

std::expected<File, FilesystemError> FileSystem::get_log_file() const {
  auto controller = get_controller_directory();
  if (!controller) return std::unexpected(controller.error());
  const auto path = *controller / "logs.txt";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return std::unexpected(FilesystemError(std::error_code(errno, std::system_category())));
  return File(fd);
}

}  // namespace tarnwell::filesystem
