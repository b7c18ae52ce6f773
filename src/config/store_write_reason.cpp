/*
 * Turns a failed store write into a sentence a person can act on. The error text is searched for a
 * known system error, and only if that finds nothing is the folder's file system asked. A cause
 * found either way supplies both the problem and the remedy; otherwise the raw status is shown.
 */
#include "config/store_write_reason.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace tarnwell::config {
namespace {

struct Cause {
  const char* what;
  const char* fix;
};

constexpr Cause kFull{"the disk is full", "Make room on the disk and apply again."};
constexpr Cause kReadOnly{"the file system is read-only",
                          "Make it writable again (after a disk error, check the disk and "
                          "restart the computer), then apply again."};
constexpr Cause kDenied{"permission is denied",
                        "Make the folder and its files yours again, then apply again."};
constexpr Cause kDiskError{"the disk reported an error",
                           "Check the disk, then apply again; what was saved before is kept."};

// The store's text ends with the system's own wording of the error (in the process's locale,
// which is what strerror gives here too).
std::optional<Cause> cause_in_text(const std::string& status) {
  const struct {
    int error;
    Cause cause;
  } known[] = {{ENOSPC, kFull},   {EDQUOT, kFull},  {EROFS, kReadOnly},
               {EACCES, kDenied}, {EPERM, kDenied}, {EIO, kDiskError}};
  for (const auto& k : known) {
    // Matches anywhere in the text, and the first entry wins: a status ending in "No space left on
    // device" (ENOSPC) gives `kFull`.
    if (status.find(std::strerror(k.error)) != std::string::npos) return k.cause;
  }
  return std::nullopt;
}

// When the text says nothing known, the file system itself may.
std::optional<Cause> cause_of_file_system(const std::filesystem::path& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
  if ((fs.f_flag & ST_RDONLY) != 0) return kReadOnly;
  // Blocks open to unprivileged users, so this can be zero while root's reserve remains. Tested
  // after the read-only flag, since a read-only image may have no free blocks either.
  if (fs.f_bavail == 0) return kFull;
  return std::nullopt;
}

}  // namespace

std::string store_write_reason(const std::string& status, const std::filesystem::path& folder) {
  // The text comes first because it tells of the failed write itself; the file system may have
  // changed since.
  auto cause = cause_in_text(status);
  if (!cause) cause = cause_of_file_system(folder);
  if (!cause) {
    return fmt::format("The configuration store in {} could not be written: {}", folder.string(),
                       status);
  }
  return fmt::format("The configuration store in {} could not be written: {}. {}", folder.string(),
                     cause->what, cause->fix);
}

}  // namespace tarnwell::config
