#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tarnwell::dev_server {

// What the front lets a connection do.
struct FrontLimits {
  // Open connections; for a new one beyond them the oldest is closed.
  std::size_t max_connections = 128;
  // The request line and header fields, up to the empty line that ends them.
  std::size_t max_head_bytes = 32 * 1024;
  // From accepting a connection to the end of its header block.
  std::chrono::seconds head_timeout{5};
};

// The dev server's TCP port, in front of the HTTP library, which serves on a Unix socket in a
// folder only this user can enter, named by the caller. The library keeps every header field it
// reads and gives a thread to each connection until its request is in; it has no hook at accept. So
// the front closes at once connections from other users' programs (see `api::is_own_users_peer`),
// keeps at most `max_connections` open, and relays each connection to the library byte for byte,
// except that it forwards no more than `max_head_bytes` before the header block ends (the rest is
// read and dropped) and closes a connection whose header block has not ended within `head_timeout`.
// Runs on a thread of its own until destroyed.
class GuardedFront {
 public:
  ~GuardedFront();  // Stops it and closes its connections.
  GuardedFront(const GuardedFront&) = delete;
  GuardedFront& operator=(const GuardedFront&) = delete;

  struct Impl;
  explicit GuardedFront(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Binds 127.0.0.1:`port`, without SO_REUSEPORT (so a port that another socket holds fails,
// whatever options it set), and relays to the Unix socket at `upstream`. The error is the
// operating system's.
std::expected<std::unique_ptr<GuardedFront>, std::error_code> start_guarded_front(
    std::uint16_t port, std::filesystem::path upstream, FrontLimits limits = {});

}  // namespace tarnwell::dev_server
