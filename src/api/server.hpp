#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <system_error>

#include "api/shared_state.hpp"

namespace tarnwell::api {

// The controller API's address: plain HTTP/1.1 on 127.0.0.1 at this port.
inline constexpr std::uint16_t kControllerPort = 11115;

// A running controller API server. Answers GET /{interface}/configuration and
// GET /{communicator_hostname}/certificate_path for requests whose Host header is a loopback
// name (or absent); 400 for any other Host, 404 for other paths and methods.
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

// Binds 127.0.0.1:`port` (0 picks a free port) and serves on worker threads of its own (one per
// usable CPU, at most 8), each with its own event loop, until stopped. Each worker copies the
// state once, under its lock, when it starts; its connections then use that copy. The error is the
// operating system's, for example `address_in_use` when another socket holds the port (whatever
// options that socket set).
std::expected<std::unique_ptr<ControllerServer>, std::error_code> start_controller_server(
    std::shared_ptr<SharedState> state, std::uint16_t port);

}  // namespace tarnwell::api
