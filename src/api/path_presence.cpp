#include "api/path_presence.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tarnwell::api {
namespace {

// What changes whether a path leads to an existing file: the file itself going or changing its
// links, and in each folder above, an entry coming, going or being renamed, or the folder's own
// attributes (its permissions) changing, or the folder itself going.
constexpr std::uint32_t kFileEvents = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
constexpr std::uint32_t kFolderEvents = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_CREATE |
                                        IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DONT_FOLLOW |
                                        IN_ONLYDIR;

// Whether `path` names itself: no symbolic link, "." or ".." on the way, whose target could change
// without an event on the watched folders.
bool is_canonical(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  return resolved != nullptr && path == resolved.get();
}

// After a change on the way, this many calls look the path up before it is watched again: setting
// the watches costs a dozen system calls, which a folder that changes all the time (a busy home or
// /tmp) would otherwise make each call pay.
constexpr unsigned kLookupsAfterChange = 64;

}  // namespace

bool PathPresence::exists() {
  if (events_ >= 0) {
    if (!changed()) return true;
    forget();
    lookups_left_ = kLookupsAfterChange;
  }
  struct stat info {};
  if (lookups_left_ > 0) {
    --lookups_left_;
    return ::stat(path_.c_str(), &info) == 0;
  }
  // Watched before it is looked at, so that a change in between is seen at the next call.
  const bool watching = watch();
  const bool found = ::stat(path_.c_str(), &info) == 0;
  if (watching && !(found && is_canonical(path_))) forget();
  if (!watching || !found) lookups_left_ = kLookupsAfterChange;
  return found;
}

bool PathPresence::watch() {
  events_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events_ < 0) return false;
  if (::inotify_add_watch(events_, path_.c_str(), kFileEvents) < 0) {
    forget();
    return false;
  }
  for (std::string folder = path_; folder != "/";) {
    folder.resize(folder.find_last_of('/'));
    if (folder.empty()) folder = "/";
    if (::inotify_add_watch(events_, folder.c_str(), kFolderEvents) < 0) {
      forget();
      return false;
    }
  }
  return true;
}

bool PathPresence::changed() const {
  // Room for at least one event with the longest name, as inotify requires.
  alignas(inotify_event) std::array<char, sizeof(inotify_event) + NAME_MAX + 1> event{};
  const ssize_t read = ::read(events_, event.data(), event.size());
  return read != -1 || errno != EAGAIN;
}

void PathPresence::forget() {
  if (events_ >= 0) ::close(events_);
  events_ = -1;
}

}  // namespace tarnwell::api
