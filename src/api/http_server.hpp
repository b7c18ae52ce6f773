#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <system_error>

#include "api/reply.hpp"
#include "api/request_limits.hpp"
#include "api/site.hpp"

namespace tarnwell::api {

// A quarter of the soft limit on open files at the time of the call, from 16 to 1024: the rest of
// the process (the store, certificate copies, gRPC, emulators) needs descriptors too.
std::size_t default_max_connections();

// One per CPU the process may run on but one (at least one), as an event-driven server wants: the
// CPU left over takes the kernel's network work and the clients, which run on this machine too,
// so that a busy server does not keep them waiting. The servers' real load is a handful of
// clients, so at most 8.
unsigned default_worker_count();

// How much a server takes on at most.
struct ServerLimits {
  // Open connections in all; each worker keeps an equal share of them (at least one), and a new
  // connection goes to a worker with room while any has.
  std::size_t max_connections = default_max_connections();
  unsigned workers = default_worker_count();
};

// Which Host headers a server answers.
enum class HostRule {
  // None, or a loopback name (see `is_loopback_host`) with any port or none.
  AnyLoopbackName,
  // A loopback name with the server's own port (see `names_own_address`); nothing else.
  OwnAddress,
};

// What a server checks before its site sees a request.
struct ServerRules {
  RequestLimits limits;
  HostRule host = HostRule::AnyLoopbackName;
  // The answer to a request for another host, after which the connection is closed.
  Reply foreign_host;
};

// A running server on 127.0.0.1. Serves HTTP/1.1 (keep-alive and pipelining) to the programs of
// this process's user and root; closes other users' connections as soon as it accepts them.
// Refuses, then closes the connection: a request it cannot parse or whose framing RFC 9112 does
// not allow (400), one over the rules' limits (400 for the header, 413 for the body), a GET or
// HEAD with a body (400), one for a foreign host (the rules' reply, before any body is read).
class HttpServer {
 public:
  ~HttpServer();  // Stops the server.
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The port the server is bound to.
  std::uint16_t port() const;

  // Stops accepting, drops the open connections and joins the workers. Replies that sites send
  // later go nowhere. Further calls do nothing.
  void stop();

  struct Impl;
  explicit HttpServer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Makes the site of one worker; called on that worker's thread as it starts.
using SiteMaker = std::function<std::unique_ptr<Site>()>;

// Binds 127.0.0.1:`port` (0 picks a free port) and serves on `limits.workers` threads of its
// own, each with its own event loop, listening socket (see `open_loopback_listeners`) and site,
// until stopped. The error is the operating system's, for example `address_in_use` when another
// socket holds the port (whatever options that socket set).
std::expected<std::unique_ptr<HttpServer>, std::error_code> start_http_server(
    SiteMaker make_site, ServerRules rules, std::uint16_t port, ServerLimits limits = {});

}  // namespace tarnwell::api
