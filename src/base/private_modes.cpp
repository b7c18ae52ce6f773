/*
 * Walks a folder tree, each folder before its contents, and strips the mode bits beyond the
 * owner's, gathering changes and failures in one result shared by the recursion.
 */
#include "base/private_modes.hpp"

#include <sys/stat.h>
#include <cerrno>

namespace tarnwell::filesystem {
namespace {

// Must run before another call overwrites errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Deep enough for anything the program makes; a deeper tree is not its own.
constexpr int kMaxDepth = 8;

void narrow(const std::filesystem::path& path, int depth, NarrowedModes& result) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) result.failures.emplace_back(path, last_error());
    return;
  }
  // chmod follows links, so going on would change the link's target.
  if (S_ISLNK(info.st_mode)) return;
  if ((info.st_mode & 07077) != 0) {
    // 0644 becomes 0600 and 0755 becomes 0700; no bit is ever added.
    if (::chmod(path.c_str(), info.st_mode & 0700) == 0) {
      result.narrowed.push_back(path);
    } else {
      result.failures.emplace_back(path, last_error());
    }
  }
  // An entry at depth 8 is still narrowed itself, but not entered.
  if (!S_ISDIR(info.st_mode) || depth >= kMaxDepth) return;
  std::error_code ec;
  std::filesystem::directory_iterator entries(path, ec);
  if (ec) {
    result.failures.emplace_back(path, ec);
    return;
  }
  for (const auto end = std::filesystem::directory_iterator(); entries != end;
       entries.increment(ec)) {
    narrow(entries->path(), depth + 1, result);
  }
  // A failed increment yields the end iterator, so the loop stops and the error arrives here.
  if (ec) result.failures.emplace_back(path, ec);
}

}  // namespace

NarrowedModes narrow_modes(const std::filesystem::path& folder) {
  NarrowedModes result;
  narrow(folder, 0, result);
  return result;
}

}  // namespace tarnwell::filesystem
