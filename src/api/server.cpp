#include "api/server.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "api/connection.hpp"
#include "api/peer_owner.hpp"
#include "base/debug_form.hpp"
#include "base/logger.hpp"

namespace tarnwell::api {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr unsigned kMaxWorkers = 8;

constexpr std::size_t kMinConnections = 16;
constexpr std::size_t kMaxConnections = 1024;

// After a failed accept (out of file descriptors, say) before trying again.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

std::error_code to_std(const boost::system::error_code& ec) {
  return std::error_code(ec.value(), std::system_category());
}

// A thread with an event loop of its own. It accepts connections on its own descriptor of the
// listening socket and serves them itself, so no connection is handed between threads.
struct Worker {
  explicit Worker(std::size_t capacity) : connections(capacity) {}

  // Outlives the event loop, whose handlers hold the connections.
  Connections connections;
  asio::io_context io{1};
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> retry;
  std::optional<State> state;  // the thread's copy, made when it starts
  std::thread thread;

  // Keeps one accept pending, so the loop never runs out of work. Accepts by hand because asio
  // accepts without SOCK_CLOEXEC: emulator processes started meanwhile would inherit the
  // connection.
  void accept_next() {
    acceptor->async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) return retry_later();
      const int descriptor =
          ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (descriptor >= 0) {
        serve(descriptor);
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED &&
                 errno != EINTR) {
        // Out of descriptors, say; another worker taking the connection first is no failure.
        return retry_later();
      }
      accept_next();
    });
  }

  void retry_later() {
    retry->expires_after(kAcceptRetryDelay);
    retry->async_wait([this](boost::system::error_code ec) {
      if (!ec) accept_next();
    });
  }

  void serve(int descriptor) {
    const auto ends = address_pair(descriptor);
    if (!ends.has_value() || !is_own_users_peer(*ends)) {
      ::close(descriptor);
      return;
    }
    boost::system::error_code ec;
    tcp::socket socket(io);
    if (socket.assign(tcp::v4(), descriptor, ec); ec) {
      ::close(descriptor);
      return;
    }
    connections.serve(std::move(socket), *state);
  }
};

std::error_code last_os_error() { return std::error_code(errno, std::system_category()); }

// The listening socket, kept from child processes like every descriptor here.
std::expected<tcp::acceptor, std::error_code> listen_on(asio::io_context& io, std::uint16_t port) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) return std::unexpected(last_os_error());
  boost::system::error_code ec;
  tcp::acceptor acceptor(io);
  if (acceptor.assign(tcp::v4(), descriptor, ec); ec) {
    ::close(descriptor);
    return std::unexpected(to_std(ec));
  }
  // Without SO_REUSEPORT: a port that another socket holds must fail to bind, whatever options
  // that socket set.
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) {
    return std::unexpected(to_std(ec));
  }
  if (acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec); ec) {
    return std::unexpected(to_std(ec));
  }
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return std::unexpected(to_std(ec));
  }
  return acceptor;
}

}  // namespace

std::size_t default_max_connections() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kMaxConnections;
  }
  return std::clamp(static_cast<std::size_t>(limit.rlim_cur / 4), kMinConnections, kMaxConnections);
}

unsigned default_worker_count() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return std::clamp(static_cast<unsigned>(usable), 1U, kMaxWorkers);
}

struct ControllerServer::Impl {
  std::vector<std::unique_ptr<Worker>> workers;
  std::uint16_t port = 0;
  bool stopped = false;
};

ControllerServer::ControllerServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ControllerServer::~ControllerServer() { stop(); }

std::uint16_t ControllerServer::port() const { return impl_->port; }

void ControllerServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  for (auto& worker : impl_->workers) worker->io.stop();
  for (auto& worker : impl_->workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  // Ending the loops drops the handlers they still hold, and with them the connections.
  impl_->workers.clear();
}

std::expected<std::unique_ptr<ControllerServer>, std::error_code> start_controller_server(
    std::shared_ptr<SharedState> state, std::uint16_t port, ServerLimits limits) {
  auto impl = std::make_unique<ControllerServer::Impl>();
  const unsigned workers = std::max(limits.workers, 1U);
  const std::size_t capacity = std::max<std::size_t>(limits.max_connections / workers, 1);
  for (unsigned i = 0; i < workers; ++i) {
    impl->workers.push_back(std::make_unique<Worker>(capacity));
  }

  auto listening = listen_on(impl->workers.front()->io, port);
  if (!listening) return std::unexpected(listening.error());
  boost::system::error_code ec;
  const tcp::endpoint bound = listening->local_endpoint(ec);
  if (ec) return std::unexpected(to_std(ec));
  impl->port = bound.port();
  for (auto& worker : impl->workers) {
    if (worker == impl->workers.front()) {
      worker->acceptor.emplace(std::move(*listening));
    } else {
      const int descriptor =
          ::fcntl(impl->workers.front()->acceptor->native_handle(), F_DUPFD_CLOEXEC, 0);
      if (descriptor < 0) return std::unexpected(last_os_error());
      if (worker->acceptor.emplace(worker->io).assign(tcp::v4(), descriptor, ec); ec) {
        ::close(descriptor);
        return std::unexpected(to_std(ec));
      }
    }
    worker->retry.emplace(worker->io);
    worker->accept_next();
  }

  ControllerServer::Impl& running = *impl;
  auto server = std::make_unique<ControllerServer>(std::move(impl));
  for (auto& worker : running.workers) {
    try {
      worker->thread = std::thread([&worker = *worker, state] {
        {
          std::lock_guard guard(state->lock);
          worker.state = state->state;
        }
        worker.io.run();
      });
    } catch (const std::system_error& error) {
      server->stop();  // the workers started so far
      return std::unexpected(error.code());
    }
  }
  return server;
}

}  // namespace tarnwell::api
