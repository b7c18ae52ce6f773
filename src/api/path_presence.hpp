#pragma once

#include <string>
#include <utility>

namespace tarnwell::api {

// Whether a file is at a path (stat(2) succeeds), exactly as of each call, for a thread that asks
// often. While the file is there and nothing along the path has changed since, a call only reads
// an empty inotify queue instead of walking the path. A change on the way (the file or a folder
// above it created, removed, renamed or its attributes changed) makes the next call look again.
// The kernel queues such an event before the change's system call returns, so a call made after
// a change always sees it. A path through a symbolic link, or without inotify (none left, say),
// is looked up at each call, and so are the next few dozen calls after a change. Not for paths
// under mount points that are mounted or unmounted while it is used: mounting over a folder on the
// way is not seen. For one thread; holds an inotify descriptor (close-on-exec) while the file is
// there.
class PathPresence {
 public:
  // `path` is absolute.
  explicit PathPresence(std::string path) : path_(std::move(path)) {}
  ~PathPresence() { forget(); }
  PathPresence(PathPresence&& other) noexcept
      : path_(std::move(other.path_)),
        events_(std::exchange(other.events_, -1)),
        lookups_left_(other.lookups_left_) {}
  PathPresence& operator=(PathPresence&& other) noexcept {
    std::swap(path_, other.path_);
    std::swap(events_, other.events_);
    std::swap(lookups_left_, other.lookups_left_);
    return *this;
  }

  const std::string& path() const { return path_; }

  // Whether stat(2) of the path succeeds now.
  bool exists();

 private:
  // Watches the file and every folder above it; false when it cannot.
  bool watch();
  // Whether anything has happened on the way since `watch`.
  bool changed() const;
  void forget();

  std::string path_;
  int events_ = -1;            // the inotify descriptor while watching
  unsigned lookups_left_ = 0;  // calls that look the path up before it is watched again
};

}  // namespace tarnwell::api
