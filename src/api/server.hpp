#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <system_error>

#include "api/shared_state.hpp"

namespace tarnwell::api {

// The controller API's address: plain HTTP/1.1 on 127.0.0.1 at this port.
inline constexpr std::uint16_t kControllerPort = 11115;

// A quarter of the soft limit on open files at the time of the call, from 16 to 1024: the rest of
// the process (the store, certificate copies, gRPC, emulators) needs descriptors too.
std::size_t default_max_connections();

// One per CPU the process may run on, as an event-driven server wants; the API's real load is a
// handful of adapters, so at most 8.
unsigned default_worker_count();

// How much the server takes on at most.
struct ServerLimits {
  // Open connections in all; each worker keeps an equal share of them (at least one).
  std::size_t max_connections = default_max_connections();
  unsigned workers = default_worker_count();
};

// A running controller API server. Answers GET /{interface}/configuration and
// GET /{communicator_hostname}/certificate_path for requests whose Host header is a loopback
// name (or absent); 400 for any other Host, 404 for other paths and methods. Closes connections
// from other users' programs as soon as it accepts them.
class ControllerServer {
 public:
  ~ControllerServer();  // Stops the server.
  ControllerServer(const ControllerServer&) = delete;
  ControllerServer& operator=(const ControllerServer&) = delete;

  // The port the server is bound to.
  std::uint16_t port() const;

  // Stops accepting, drops the open connections and joins the workers. Further calls do nothing.
  void stop();

  struct Impl;
  explicit ControllerServer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Binds 127.0.0.1:`port` (0 picks a free port) and serves on `limits.workers` threads of its
// own, each with its own event loop and listening socket (see `open_loopback_listeners`), until
// stopped. A connection is closed at once unless its
// other end belongs to this process's user or to root (see `is_own_users_peer`). Each worker copies
// the state once, under its lock, when it starts; its connections then use that copy. The error is
// the operating system's, for example `address_in_use` when another socket holds the port (whatever
// options that socket set).
std::expected<std::unique_ptr<ControllerServer>, std::error_code> start_controller_server(
    std::shared_ptr<SharedState> state, std::uint16_t port, ServerLimits limits = {});

}  // namespace tarnwell::api
