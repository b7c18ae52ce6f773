#include "dev_server/guarded_front.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <list>
#include <optional>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "api/listener.hpp"
#include "api/peer_owner.hpp"

namespace tarnwell::dev_server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Upstream = asio::local::stream_protocol;
using boost::system::error_code;

// The answers to a header block over the limit, as the library gives them to shorter ones.
constexpr std::string_view kLineTooLong =
    "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kHeaderTooLong =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// After the library's socket refused a connection for a full queue, before trying again.
constexpr auto kConnectRetryDelay = std::chrono::milliseconds(5);

class Relay;

struct Shared {
  FrontLimits limits;
  Upstream::endpoint upstream;
  std::list<Relay*> open;  // the oldest first
};

// One connection and its twin to the library.
class Relay : public std::enable_shared_from_this<Relay> {
 public:
  Relay(tcp::socket client, Shared& shared)
      : client_(std::move(client)),
        upstream_(client_.get_executor()),
        head_timer_(client_.get_executor()),
        retry_(client_.get_executor()),
        shared_(shared) {
    shared_.open.push_back(this);
    place_ = std::prev(shared_.open.end());
  }

  ~Relay() { unlist(); }

  void start() {
    head_timer_.expires_after(shared_.limits.head_timeout);
    head_timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec && !self->head_done_) self->close();
    });
    connect_upstream();
  }

  void close() {
    unlist();
    closed_ = true;
    error_code ignored;
    client_.close(ignored);
    upstream_.close(ignored);
    head_timer_.cancel();
    retry_.cancel();
  }

 private:
  // By hand: a Unix socket connects at once or not at all, and one whose queue is full (the
  // library listens with a short one) refuses with EAGAIN, which asio takes for a connection in
  // progress. Tried again shortly then, within the header's time. With SOCK_CLOEXEC, as every
  // descriptor here.
  void connect_upstream() {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) return close();
    if (::connect(descriptor, shared_.upstream.data(),
                  static_cast<socklen_t>(shared_.upstream.size())) != 0) {
      const int error = errno;
      ::close(descriptor);
      if (error != EAGAIN) return close();
      retry_.expires_after(kConnectRetryDelay);
      retry_.async_wait([self = shared_from_this()](error_code ec) {
        if (!ec && !self->closed_) self->connect_upstream();
      });
      return;
    }
    error_code ec;
    if (upstream_.assign(Upstream(), descriptor, ec); ec) {
      ::close(descriptor);
      return close();
    }
    from_client();
    from_upstream();
  }

  void from_client() {
    client_.async_read_some(asio::buffer(up_),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              if (ec) {
                                error_code ignored;
                                self->upstream_.shutdown(Upstream::socket::shutdown_send, ignored);
                                return;
                              }
                              const std::size_t forwarded = self->take_head(n);
                              if (self->head_bytes_ > self->shared_.limits.max_head_bytes)
                                return self->refuse();
                              asio::async_write(self->upstream_, asio::buffer(self->up_, forwarded),
                                                [self](error_code ec, std::size_t) {
                                                  if (ec) return self->close();
                                                  self->from_client();
                                                });
                            });
  }

  // Answers a header block over the limit itself (the library would wait for the rest of it)
  // and reads on, dropping what comes, until the client closes or the header time is up.
  void refuse() {
    refused_ = true;
    error_code ignored;
    upstream_.close(ignored);
    const std::string_view reply = line_ended_ ? kHeaderTooLong : kLineTooLong;
    asio::async_write(client_, asio::buffer(reply.data(), reply.size()),
                      [self = shared_from_this()](error_code, std::size_t) {
                        error_code ignored;
                        self->client_.shutdown(tcp::socket::shutdown_send, ignored);
                      });
    drop_from_client();
  }

  void drop_from_client() {
    client_.async_read_some(asio::buffer(up_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->drop_from_client();
                            });
  }

  void from_upstream() {
    upstream_.async_read_some(asio::buffer(down_),
                              [self = shared_from_this()](error_code ec, std::size_t n) {
                                // The library closes after each reply; after a refusal the
                                // client is answered by the front instead.
                                if (ec) {
                                  if (!self->refused_) self->close();
                                  return;
                                }
                                asio::async_write(self->client_, asio::buffer(self->down_, n),
                                                  [self](error_code ec, std::size_t) {
                                                    if (ec) return self->close();
                                                    self->from_upstream();
                                                  });
                              });
  }

  // How many of the `n` bytes just read may go on: all once the header block has ended (at an
  // empty line, CRLF or LF alone), else those within its limit; past the limit `head_bytes_`
  // exceeds it.
  std::size_t take_head(std::size_t n) {
    if (head_done_) return n;
    for (std::size_t i = 0; i < n; ++i) {
      if (++head_bytes_ > shared_.limits.max_head_bytes) return i;
      const char c = up_[i];
      if (c == '\n') {
        line_ended_ = true;
        if (blank_line_) {
          head_done_ = true;
          head_timer_.cancel();
          return n;
        }
        blank_line_ = true;
      } else if (c != '\r') {
        blank_line_ = false;
      }
    }
    return n;
  }

  void unlist() {
    if (listed_) shared_.open.erase(place_);
    listed_ = false;
  }

  tcp::socket client_;
  Upstream::socket upstream_;
  asio::steady_timer head_timer_;
  asio::steady_timer retry_;
  Shared& shared_;
  std::list<Relay*>::iterator place_;
  bool listed_ = true;
  std::array<char, 16 * 1024> up_;
  std::array<char, 16 * 1024> down_;
  std::size_t head_bytes_ = 0;
  bool blank_line_ = false;  // the bytes since the last line feed are only carriage returns
  bool line_ended_ = false;  // the request line has ended
  bool head_done_ = false;
  bool refused_ = false;
  bool closed_ = false;
};

}  // namespace

struct GuardedFront::Impl {
  Shared shared;  // outlives the event loop, whose handlers hold the relays
  asio::io_context io{1};
  std::optional<tcp::acceptor> acceptor;
  std::optional<api::AcceptLoop> accepting;
  std::thread thread;

  void take(int descriptor) {
    const auto ends = api::address_pair(descriptor);
    if (!ends.has_value() || !api::is_own_users_peer(*ends)) {
      ::close(descriptor);
      return;
    }
    error_code ec;
    tcp::socket socket(io);
    if (socket.assign(tcp::v4(), descriptor, ec); ec) {
      ::close(descriptor);
      return;
    }
    // A reply's parts leave as the library writes them, not held back for acknowledgements.
    socket.set_option(tcp::no_delay(true), ec);
    while (!shared.open.empty() && shared.open.size() >= shared.limits.max_connections) {
      shared.open.front()->close();
    }
    std::make_shared<Relay>(std::move(socket), shared)->start();
  }
};

GuardedFront::GuardedFront(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GuardedFront::~GuardedFront() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<std::unique_ptr<GuardedFront>, std::error_code> start_guarded_front(
    std::uint16_t port, std::filesystem::path upstream, FrontLimits limits) {
  auto impl = std::make_unique<GuardedFront::Impl>();
  impl->shared.limits = limits;
  impl->shared.upstream = Upstream::endpoint(upstream.string());

  auto listening = api::open_loopback_listener(impl->io, port);
  if (!listening) return std::unexpected(listening.error());
  impl->acceptor.emplace(std::move(*listening));
  GuardedFront::Impl& accepting = *impl;
  impl->accepting.emplace(*impl->acceptor,
                          [&accepting](int descriptor) { accepting.take(descriptor); });
  impl->accepting->start();

  GuardedFront::Impl& running = *impl;
  auto front = std::make_unique<GuardedFront>(std::move(impl));
  try {
    running.thread = std::thread([&running] { running.io.run(); });
  } catch (const std::system_error& error) {
    return std::unexpected(error.code());
  }
  return front;
}

}  // namespace tarnwell::dev_server
