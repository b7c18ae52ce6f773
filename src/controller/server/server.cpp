#include "controller/server/server.hpp"

#include <sched.h>
#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "controller/server/connection/connection.hpp"
#include "debug_form/debug_form.hpp"
#include "logger/logger.hpp"
#include "startup/startup.hpp"

namespace tarnwell::controller::server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// One worker per CPU the process may run on, as an event-driven server wants; the API's real
// load is a handful of adapters, so a few are plenty.
constexpr unsigned kMaxWorkers = 8;

// After a failed accept (out of file descriptors, say) before trying again.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

unsigned worker_count() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return std::clamp(static_cast<unsigned>(usable), 1U, kMaxWorkers);
}

std::error_code to_std(const boost::system::error_code& ec) {
  return std::error_code(ec.value(), std::system_category());
}

// A thread with an event loop of its own; the connections handed to it stay on it.
struct Worker {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> keep_running =
      asio::make_work_guard(io);
  std::optional<state::State> state;  // the thread's copy, made when it starts
  std::thread thread;
};

}  // namespace

struct ControllerServer::Impl {
  // Declared before the acceptor and timer, which live on the first worker's loop and must go
  // first.
  std::vector<std::unique_ptr<Worker>> workers;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> retry;
  std::size_t next_worker = 0;
  std::uint16_t port = 0;
  bool stopped = false;

  void accept_next() {
    Worker& worker = *workers[next_worker++ % workers.size()];
    acceptor->async_accept(worker.io,
                           [this, &worker](boost::system::error_code ec, tcp::socket socket) {
                             if (ec == asio::error::operation_aborted) return;
                             if (ec) {
                               retry->expires_after(kAcceptRetryDelay);
                               retry->async_wait([this](boost::system::error_code waited) {
                                 if (!waited) accept_next();
                               });
                               return;
                             }
                             // Started on its own worker's thread, which has its state copy by
                             // then.
                             asio::post(worker.io, [&worker, socket = std::move(socket)]() mutable {
                               connection::serve(std::move(socket), *worker.state);
                             });
                             accept_next();
                           });
  }
};

ControllerServer::ControllerServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ControllerServer::~ControllerServer() { stop(); }

std::uint16_t ControllerServer::port() const { return impl_->port; }

void ControllerServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  for (auto& worker : impl_->workers) worker->io.stop();
  for (auto& worker : impl_->workers) worker->thread.join();
  // Ending the loops drops the handlers they still hold, and with them the connections.
  impl_->retry.reset();
  impl_->acceptor.reset();
  impl_->workers.clear();
}

std::expected<std::unique_ptr<ControllerServer>, std::error_code> start_controller_server(
    std::shared_ptr<state::SharedState> state, std::uint16_t port) {
  auto impl = std::make_unique<ControllerServer::Impl>();
  for (unsigned i = 0; i < worker_count(); ++i) impl->workers.push_back(std::make_unique<Worker>());
  asio::io_context& first = impl->workers.front()->io;

  // Without SO_REUSEPORT: a port that another socket holds must fail to bind, whatever options
  // that socket set.
  boost::system::error_code ec;
  tcp::acceptor& acceptor = impl->acceptor.emplace(first);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  if (acceptor.open(endpoint.protocol(), ec); ec) return std::unexpected(to_std(ec));
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) {
    return std::unexpected(to_std(ec));
  }
  if (acceptor.bind(endpoint, ec); ec) return std::unexpected(to_std(ec));
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return std::unexpected(to_std(ec));
  }
  const tcp::endpoint bound = acceptor.local_endpoint(ec);
  if (ec) return std::unexpected(to_std(ec));
  impl->port = bound.port();
  impl->retry.emplace(first);
  impl->accept_next();

  for (auto& worker : impl->workers) {
    worker->thread = std::thread([&worker = *worker, state] {
      {
        std::lock_guard guard(state->lock);
        worker.state = state->state;
      }
      worker.io.run();
    });
  }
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
