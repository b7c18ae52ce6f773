#include "dev_server/dev_server.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include <httplib.h>

#include "api/peer_owner.hpp"
#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "dev_server/invoke_endpoint.hpp"
#include "dev_server/request_guard.hpp"
#include "dev_server/static_files.hpp"

namespace tarnwell::dev_server {
namespace {

constexpr const char* kText = "text/plain; charset=utf-8";

// The page's calls are a few hundred bytes. Without a limit the library reads any body whole
// into memory before a handler (or the Host check) sees the request.
constexpr std::size_t kMaxBody = 1 << 20;

// The library serves each connection on a thread of its pool until it ends, and a connection
// that trickles its header in holds its thread all that time: with the library's default (about
// one thread per CPU) a few dozen such connections stopped the server.
constexpr std::size_t kConnectionThreads = 128;

// Without SO_REUSEPORT, which the library sets by default: with it a second server could bind
// the same port and share its connections instead of failing.
void socket_options(socket_t socket) {
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// True when the request came from a program of this user's (or root's). The library has no hook
// at accept, so this is asked once the request's header has arrived, before its body is read.
bool from_own_user(const httplib::Request& request) {
  api::AddressPair ends;
  ends.local.sin_family = AF_INET;
  ends.local.sin_port = htons(static_cast<std::uint16_t>(request.local_port));
  ends.peer.sin_family = AF_INET;
  ends.peer.sin_port = htons(static_cast<std::uint16_t>(request.remote_port));
  return ::inet_pton(AF_INET, request.local_addr.c_str(), &ends.local.sin_addr) == 1 &&
         ::inet_pton(AF_INET, request.remote_addr.c_str(), &ends.peer.sin_addr) == 1 &&
         api::is_own_users_peer(ends);
}

void serve_file(const Options& options, const httplib::Request& request,
                httplib::Response& response) {
  const auto file = resolve(options.ui_directory, request.path);
  std::ifstream in;
  if (file.has_value()) in.open(*file, std::ios::binary);
  if (!file.has_value() || !in.is_open()) {
    response.status = 404;
    response.set_content("Not found", kText);
    return;
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A rebuilt front end shows on the next reload.
  response.set_header("Cache-Control", "no-cache");
  response.set_content(std::move(content), std::string(content_type(*file)));
}

}  // namespace

std::expected<void, std::string> serve(const Options& options, gateway::Gateway& gateway) {
  httplib::Server server;
  server.set_socket_options(socket_options);
  // One request per connection: a refused request's unread body can then never be taken for a
  // request of its own (carrying a Host and content type that would pass).
  server.set_keep_alive_max_count(1);
  server.set_payload_max_length(kMaxBody);
  server.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  server.set_pre_routing_handler([&options](const httplib::Request& request,
                                            httplib::Response& response) {
    if (!from_own_user(request)) {
      response.status = 403;
      response.set_content("Forbidden: only this user's own programs may connect", kText);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (is_own_host(request.get_header_value("Host"), options.port)) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    response.status = 403;
    response.set_content("Forbidden: not addressed to this server's own loopback address", kText);
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Post("/invoke", [&gateway](const httplib::Request& request, httplib::Response& response) {
    if (!is_json(request.get_header_value("Content-Type"))) {
      response.status = 415;
      response.set_content("Unsupported Media Type: send application/json", kText);
      return;
    }
    auto reply = invoke(gateway, request.body);
    response.status = reply.status;
    response.set_content(std::move(reply.body), reply.content_type);
  });
  server.Get(".*", [&options](const httplib::Request& request, httplib::Response& response) {
    serve_file(options, request, response);
  });

  errno = 0;
  if (!server.bind_to_port("127.0.0.1", options.port)) {
    const int error = errno != 0 ? errno : EADDRINUSE;
    return std::unexpected(debug_form::debug(std::error_code(error, std::system_category())));
  }
  logger::info(kLogTarget, "Serving the front end on http://127.0.0.1:{}/ from {}", options.port,
               options.ui_directory.string());
  std::printf("tarnwell-dev: serving http://127.0.0.1:%u/ (front end from %s)\n",
              static_cast<unsigned>(options.port), options.ui_directory.c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  return {};
}

}  // namespace tarnwell::dev_server
