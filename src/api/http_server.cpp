#include "api/http_server.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include "api/connection.hpp"
#include "api/listener.hpp"
#include "api/peer_owner.hpp"
#include "base/file.hpp"

namespace tarnwell::api {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr unsigned kMaxWorkers = 8;

constexpr std::size_t kMinConnections = 16;
constexpr std::size_t kMaxConnections = 1024;

std::error_code to_std(const boost::system::error_code& ec) {
  return std::error_code(ec.value(), std::system_category());
}

// A thread with an event loop of its own. It accepts the connections that the kernel gives its
// own listening socket and serves them itself, unless it is full and another worker is not.
struct Worker {
  using All = std::vector<std::unique_ptr<Worker>>;

  Worker(std::size_t capacity, const ServerRules& rules, const All& all)
      : capacity(capacity), all(all), connections(capacity, rules, io) {}

  const std::size_t capacity;
  const All& all;                        // every worker of the server, this one among them
  std::atomic<std::size_t> incoming{0};  // connections handed to it and not yet served
  // Destroyed last: the members below hold handlers or sockets of it.
  asio::io_context io{1};
  std::unique_ptr<Site> site;  // the thread's own, made when it starts
  Connections connections;
  std::optional<tcp::acceptor> acceptor;
  std::optional<AcceptLoop> accepting;  // one accept always pending, so the loop never idles out
  std::thread thread;

  // Its connections, as other workers see them.
  std::size_t load() const { return connections.load() + incoming.load(std::memory_order_relaxed); }

  // The kernel gives each connection to one of the listening sockets at random, so a worker may
  // be full while others have room; it would then close one of its connections. So a full worker
  // hands the new connection to the least busy one, unless every worker is full.
  void take(int descriptor, const AddressPair& ends) {
    if (load() < capacity) return serve(descriptor, ends);
    Worker* least = this;
    for (const auto& worker : all) {
      if (worker->load() < least->load()) least = worker.get();
    }
    if (least->load() >= capacity) return serve(descriptor, ends);
    least->incoming.fetch_add(1, std::memory_order_relaxed);
    // Held so that a connection whose target's loop ends before it runs is closed, not leaked.
    asio::post(least->io, [least, held = filesystem::File(descriptor), ends]() mutable {
      least->incoming.fetch_sub(1, std::memory_order_relaxed);
      least->serve(held.release(), ends);
    });
  }

  void serve(int descriptor, const AddressPair& ends) {
    if (!is_own_users_peer(ends)) {
      ::close(descriptor);
      return;
    }
    boost::system::error_code ec;
    tcp::socket socket(io);
    if (socket.assign(tcp::v4(), descriptor, ec); ec) {
      ::close(descriptor);
      return;
    }
    connections.serve(std::move(socket), *site);
  }
};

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
  return static_cast<unsigned>(std::clamp(usable - 1, 1, static_cast<int>(kMaxWorkers)));
}

struct HttpServer::Impl {
  ServerRules rules;  // outlives the workers, whose connections read it
  std::vector<std::unique_ptr<Worker>> workers;
  std::uint16_t port = 0;
  bool stopped = false;
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { stop(); }

std::uint16_t HttpServer::port() const { return impl_->port; }

void HttpServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  for (auto& worker : impl_->workers) worker->io.stop();
  for (auto& worker : impl_->workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  // Closes the connections, then ending the loops drops the handlers they still hold.
  impl_->workers.clear();
}

std::expected<std::unique_ptr<HttpServer>, std::error_code> start_http_server(SiteMaker make_site,
                                                                              ServerRules rules,
                                                                              std::uint16_t port,
                                                                              ServerLimits limits) {
  auto impl = std::make_unique<HttpServer::Impl>();
  impl->rules = std::move(rules);
  const unsigned workers = std::max(limits.workers, 1U);
  const std::size_t capacity = std::max<std::size_t>(limits.max_connections / workers, 1);
  for (unsigned i = 0; i < workers; ++i) {
    impl->workers.push_back(std::make_unique<Worker>(capacity, impl->rules, impl->workers));
  }

  std::vector<asio::io_context*> loops;
  for (auto& worker : impl->workers) loops.push_back(&worker->io);
  auto listening = open_loopback_listeners(loops, port);
  if (!listening) return std::unexpected(listening.error());
  boost::system::error_code ec;
  const tcp::endpoint bound = listening->front().local_endpoint(ec);
  if (ec) return std::unexpected(to_std(ec));
  impl->port = bound.port();
  for (std::size_t i = 0; i < impl->workers.size(); ++i) {
    Worker& worker = *impl->workers[i];
    worker.acceptor.emplace(std::move((*listening)[i]));
    worker.accepting.emplace(*worker.acceptor, [&worker](int descriptor, const AddressPair& ends) {
      worker.take(descriptor, ends);
    });
    worker.accepting->start();
  }

  HttpServer::Impl& running = *impl;
  auto server = std::make_unique<HttpServer>(std::move(impl));
  for (auto& worker : running.workers) {
    try {
      worker->thread = std::thread([&worker = *worker, make_site] {
        worker.site = make_site();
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
