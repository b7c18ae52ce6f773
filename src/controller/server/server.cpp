#include "controller/server/server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <cerrno>
#include <chrono>
#include <thread>

#include <httplib.h>

#include "controller/endpoints/communicator_certificate_path/communicator_certificate_path.hpp"
#include "controller/endpoints/interface_configuration/interface_configuration.hpp"
#include "controller/server/host_check/host_check.hpp"
#include "controller/server/router/router.hpp"
#include "controller/server/worker_pool/worker_pool.hpp"
#include "debug_form/debug_form.hpp"
#include "logger/logger.hpp"
#include "startup/startup.hpp"

namespace tarnwell::controller::server {
namespace {

using endpoints::Reply;
using worker_pool::WorkerPool;

constexpr const char* kAddress = "127.0.0.1";

// A connection holds a worker for its whole life, so the pool must be able to give one to every
// client that keeps a connection open.
constexpr std::size_t kMaxWorkers = 128;

// httplib closes a keep-alive connection after 5 requests by default, and every reconnection
// waits behind the connections already queued; nginx's default of 1000 keeps that rare.
constexpr std::size_t kKeepAliveRequests = 1000;

constexpr const char* kForeignHostText = "Host must be localhost, 127.0.0.1 or [::1]";

// Exposes the listening socket, which httplib keeps to itself.
class HttpServer : public httplib::Server {
 public:
  int listening_socket() const { return svr_sock_; }
};

bool host_allowed(const httplib::Request& request) {
  switch (request.get_header_value_count("Host")) {
    case 0:
      return true;  // HTTP/1.0 clients talk to 127.0.0.1 directly.
    case 1:
      return host_check::is_loopback_host(request.get_header_value("Host"));
    default:
      return false;
  }
}

// 400, and the connection is dropped after it: a request body that was not read must not be
// taken for a next request, which could name an accepted host. A content provider that reports
// failure after writing the body is httplib's one way to end the connection from a handler.
void refuse(httplib::Response& response) {
  response.status = 400;
  response.set_header("Connection", "close");
  const std::string_view body = kForeignHostText;
  response.set_content_provider(
      body.size(), "text/plain; charset=utf-8",
      [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        sink.write(body.data() + offset, length);
        return false;
      });
}

void send(const Reply& reply, httplib::Response& response) {
  response.status = reply.status;
  if (!reply.content_type.empty()) response.set_content(reply.body, reply.content_type);
}

Reply answer(const state::State& state, std::string_view target) {
  const router::Route route = router::route(target);
  if (const auto* get = std::get_if<router::GetConfiguration>(&route)) {
    auto interface = interface::cryptographic_interface::parse(get->interface_name);
    if (!interface) return endpoints::reply::text_reply(404, interface.error());
    auto query = endpoints::interface_configuration::interface_query::parse(get->query);
    if (!query) {
      return endpoints::reply::text_reply(400, "Query deserialize error: " + query.error());
    }
    return endpoints::interface_configuration::get_configuration(state, *interface, *query);
  }
  if (const auto* get = std::get_if<router::GetCommunicatorCertificatePath>(&route)) {
    return endpoints::communicator_certificate_path::get_communicator_certificate_path(
        state, get->hostname);
  }
  return endpoints::reply::empty_reply(404);
}

std::error_code last_os_error() {
  // A failure that left errno unset still has to be reported as an error.
  return std::error_code(errno != 0 ? errno : EADDRNOTAVAIL, std::system_category());
}

}  // namespace

struct ControllerServer::Impl {
  HttpServer http;
  std::thread listener;
  std::uint16_t port = 0;
};

ControllerServer::ControllerServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ControllerServer::~ControllerServer() { stop(); }

std::uint16_t ControllerServer::port() const { return impl_->port; }

void ControllerServer::stop() {
  if (!impl_->listener.joinable()) return;
  impl_->http.stop();
  impl_->listener.join();
}

std::expected<std::unique_ptr<ControllerServer>, std::error_code> start_controller_server(
    std::shared_ptr<state::SharedState> state, std::uint16_t port) {
  auto impl = std::make_unique<ControllerServer::Impl>();
  HttpServer& http = impl->http;
  http.new_task_queue = [state] { return new WorkerPool(state, kMaxWorkers); };
  // httplib's default options include SO_REUSEPORT, under which a second server would share
  // the port silently instead of failing to bind.
  http.set_socket_options([](socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Headers and body go out in two writes; without this the body waits for the client's ACK.
  http.set_tcp_nodelay(true);
  http.set_keep_alive_max_count(kKeepAliveRequests);
  http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!host_allowed(request)) {
      refuse(response);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Other methods get the server's own 404, after it has read their body.
    if (request.method != "GET") return httplib::Server::HandlerResponse::Unhandled;
    send(answer(WorkerPool::current_state(), request.target), response);
    return httplib::Server::HandlerResponse::Handled;
  });

  errno = 0;
  if (!http.bind_to_port(kAddress, port)) return std::unexpected(last_os_error());
  // httplib listens with a backlog of 5, which drops connections that arrive together.
  if (::listen(http.listening_socket(), SOMAXCONN) != 0) {
    return std::unexpected(last_os_error());
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(http.listening_socket(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return std::unexpected(last_os_error());
  }
  impl->port = ntohs(bound.sin_port);

  impl->listener = std::thread([&http] { http.listen_after_bind(); });
  // stop() does nothing until the accept loop runs, so a stop right after start would be lost.
  while (!http.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return std::make_unique<ControllerServer>(std::move(impl));
}

void spawn_controller_server(std::shared_ptr<state::SharedState> state) {
  logger::info(kLogTarget, "Spawning controller server on port {}...", kControllerPort);
  auto server = start_controller_server(std::move(state), kControllerPort);
  if (!server) {
    startup::fatal("Couldn't bind controller server to port", debug_form::debug(server.error()));
  }
  // Serves until the process ends; nothing holds it, so ending the process never waits for it.
  (void)server->release();
}

}  // namespace tarnwell::controller::server
