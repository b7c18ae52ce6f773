#include "api/connection.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/host_check.hpp"
#include "api/reply_bytes.hpp"
#include "api/request_framing.hpp"

namespace tarnwell::api {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

constexpr auto kTimeout = std::chrono::seconds(kTimeoutSeconds);

constexpr std::size_t kFirstReadBytes = 4096;

// How long a worker with a single connection keeps looking for that client's next request after a
// reply, before it goes back to waiting in its event loop. A client that asks again at once (an
// adapter's next question) then finds the thread awake instead of waiting for it to be woken and
// scheduled; one that does not costs this much CPU time per reply.
constexpr auto kAloneWait = std::chrono::microseconds(100);

// How long, and how much, the rest of a refused request is read and dropped.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 4 << 20;

// `socket` is the request's; its local port is the server's own.
bool host_allowed(const Request& request, HostRule rule,
                  const boost::asio::ip::tcp::socket& socket) {
  switch (request.count(http::field::host)) {
    case 0:
      // HTTP/1.0 clients talk to 127.0.0.1 directly; a browser always names the host.
      return rule == HostRule::AnyLoopbackName;
    case 1: {
      const auto field = request[http::field::host];
      const std::string_view host(field.data(), field.size());
      if (rule == HostRule::AnyLoopbackName) return is_loopback_host(host);
      beast::error_code ec;
      const auto local = socket.local_endpoint(ec);
      return !ec && names_own_address(host, local.port());
    }
    default:
      return false;
  }
}

Reply bad_request() { return text_reply(400, "Bad request"); }

Reply too_large() { return text_reply(413, "Request too large"); }

bool is_http_error(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}

}  // namespace

class Connection final : public std::enable_shared_from_this<Connection>, public Deferral {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(boost::asio::ip::tcp::socket socket, Site& site, Connections& owner)
      : socket_(std::move(socket)),
        buffer_(owner.rules_.limits.buffered_bytes),
        site_(site),
        owner_(owner),
        limits_(owner.rules_.limits) {
    // Room for a whole request line and usual headers at the first read, instead of the
    // buffer's 512 bytes, which would make a longer request take two reads or more.
    buffer_.reserve(kFirstReadBytes);
    owner_.open_.push_back(this);
    owner_.load_.store(owner_.open_.size(), std::memory_order_relaxed);
    place_ = std::prev(owner_.open_.end());
  }

  ~Connection() { unlist(); }

  void read_request() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.header_bytes));
    // The body's limit depends on the method, known once the header is read. (Not boost::none,
    // which this parser takes for a limit below any length.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    request_bytes_ = 0;
    deadline_ = Clock::now() + kTimeout;
    skip_empty_lines();
  }

  // Closes the connection at once; its pending handlers then end with an error, and a reply
  // that its site gives later goes nowhere.
  void evict() {
    const auto last = std::move(awaited_);  // may hold the last reference: released on return
    unlist();
    beast::error_code ignored;
    socket_.close(ignored);
  }

  LaterReply later() override {
    // Nothing else holds the connection while its site works on the reply.
    awaited_ = shared_from_this();
    deadline_ = Clock::time_point::max();
    return [later = owner_.later_, connection = weak_from_this()](Reply reply) {
      const std::lock_guard guard(later->lock);
      if (later->loop == nullptr) return;
      boost::asio::post(*later->loop, [connection, reply = std::move(reply)] {
        if (const auto self = connection.lock()) self->send_later(reply);
      });
    };
  }

  // When the request being read, or the reply being sent, is late.
  Clock::time_point deadline() const { return deadline_; }

 private:
  // A server should ignore empty lines where it expects a request line (RFC 9112, 2.2).
  void skip_empty_lines() {
    const auto* data = static_cast<const char*>(buffer_.data().data());
    std::size_t skipped = 0;
    for (;;) {
      const std::size_t left = buffer_.size() - skipped;
      if (left >= 1 && data[skipped] == '\n') {
        skipped += 1;
      } else if (left >= 2 && data[skipped] == '\r' && data[skipped + 1] == '\n') {
        skipped += 2;
      } else {
        break;
      }
    }
    buffer_.consume(skipped);
    request_bytes_ += skipped;
    if (request_bytes_ > limits_.header_bytes) return refuse(bad_request(), 11);
    const bool line_may_be_empty =
        buffer_.size() == 0 ||
        (buffer_.size() == 1 && *static_cast<const char*>(buffer_.data().data()) == '\r');
    if (!line_may_be_empty) return read_header();
    socket_.async_read_some(
        buffer_.prepare(beast::read_size(buffer_, limits_.buffered_bytes)),
        [self = shared_from_this()](beast::error_code ec, std::size_t received) {
          if (ec) return self->close();
          self->buffer_.commit(received);
          self->skip_empty_lines();
        });
  }

  void read_header() {
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t used) {
                              self->request_bytes_ += used;
                              self->on_header(ec);
                            });
  }

  void on_header(beast::error_code ec) {
    if (ec) return on_read_error(ec);
    const Request& request = parser_->get();
    if (!has_valid_framing(request)) return refuse(bad_request(), request.version());
    if (!host_allowed(request, owner_.rules_.host, socket_)) {
      // The page that sent it has no business here; nothing more is read from it.
      return refuse(owner_.rules_.foreign_host, request.version());
    }
    const bool has_body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
    if (has_body && (request.method() == http::verb::get || request.method() == http::verb::head)) {
      return refuse(bad_request(), request.version());
    }
    if (parser_->content_length().value_or(0) > limits_.body_bytes) {
      return refuse(too_large(), request.version());
    }
    parser_->body_limit(limits_.body_bytes);
    read_body();
  }

  // Piece by piece, so that no request takes more than its share of bytes, whatever its framing.
  void read_body() {
    if (parser_->is_done()) return answer();
    http::async_read_some(socket_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t used) {
                            self->request_bytes_ += used;
                            if (ec) return self->on_read_error(ec);
                            if (self->request_bytes_ > self->limits_.request_bytes) {
                              return self->refuse(too_large(), self->parser_->get().version());
                            }
                            self->read_body();
                          });
  }

  void on_read_error(beast::error_code ec) {
    if (ec == http::error::end_of_stream) return close();
    // A request that cannot be parsed gets an answer; a broken or idle connection does not.
    if (ec == http::error::body_limit) return refuse(too_large(), 11);
    if (is_http_error(ec)) return refuse(bad_request(), 11);
    close();
  }

  void answer() {
    const Request& request = parser_->get();
    const std::optional<Reply> reply = site_.answer(request, *this);
    if (reply) send(*reply, request.version(), !request.keep_alive());
  }

  void send_later(const Reply& reply) {
    const auto last = std::move(awaited_);  // may hold the last reference: released on return
    if (!listed_) return;                   // evicted meanwhile
    const Request& request = parser_->get();
    send(reply, request.version(), !request.keep_alive());
  }

  void refuse(const Reply& reply, unsigned version) {
    refused_ = true;
    send(reply, version, true);
  }

  // The whole reply in one buffer, so one write, tried at once: a small reply fits in the
  // socket's buffer, so it needs no wait, nor a handler queued for it. The buffer is reused for
  // the next reply.
  void send(const Reply& reply, unsigned version, bool close_after) {
    write_reply_bytes(reply, version, close_after, reply_bytes_);
    deadline_ = Clock::now() + kTimeout;
    beast::error_code ec;
    const std::size_t sent = socket_.write_some(boost::asio::buffer(reply_bytes_), ec);
    if (ec && ec != boost::asio::error::would_block) return close();
    if (!ec && sent == reply_bytes_.size()) return on_sent(close_after);
    boost::asio::async_write(
        socket_, boost::asio::buffer(reply_bytes_) + (ec ? 0 : sent),
        [self = shared_from_this(), close_after](beast::error_code ec, std::size_t) {
          if (ec) return self->close();
          self->on_sent(close_after);
        });
  }

  void on_sent(bool close_after) {
    if (close_after) return refused_ ? linger() : close();
    mark_answered();
    if (owner_.size() == 1 && buffer_.size() == 0) receive_while_alone();
    read_request();
  }

  // Takes what the client sends within `kAloneWait`, without the event loop; whatever it finds
  // (bytes, the end of the stream, an error) is left for the next read to handle as usual.
  void receive_while_alone() {
    const auto give_up = Clock::now() + kAloneWait;
    do {
      const auto room = buffer_.prepare(beast::read_size(buffer_, limits_.buffered_bytes));
      const ssize_t received =
          ::recv(socket_.native_handle(), room.data(), room.size(), MSG_DONTWAIT);
      if (received > 0) return buffer_.commit(static_cast<std::size_t>(received));
      if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
    } while (Clock::now() < give_up);
  }

  void close() {
    beast::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  }

  // After a refusal the client may still be sending the rest of its request. Closing with those
  // bytes unread would reset the connection, and the client could lose the answer before it
  // reads it; so they are read and dropped, for a short time and up to a bound, before the end.
  void linger() {
    close();
    deadline_ = Clock::now() + kLingerTime;
    drop_incoming();
  }

  void drop_incoming() {
    if (lingered_bytes_ > kLingerBytes) return;
    buffer_.consume(buffer_.size());
    socket_.async_read_some(buffer_.prepare(limits_.buffered_bytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return;
                              self->lingered_bytes_ += n;
                              self->drop_incoming();
                            });
  }

  // The connection is now the last to be closed for another.
  void mark_answered() {
    if (listed_) owner_.open_.splice(owner_.open_.end(), owner_.open_, place_);
  }

  void unlist() {
    if (listed_) {
      owner_.open_.erase(place_);
      owner_.load_.store(owner_.open_.size(), std::memory_order_relaxed);
    }
    listed_ = false;
  }

  boost::asio::ip::tcp::socket socket_;
  Clock::time_point deadline_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t request_bytes_ = 0;
  std::string reply_bytes_;
  Site& site_;
  Connections& owner_;
  const RequestLimits& limits_;
  std::list<Connection*>::iterator place_;
  bool listed_ = true;
  std::shared_ptr<Connection> awaited_;  // itself, while its site works on a later reply
  bool refused_ = false;
  std::size_t lingered_bytes_ = 0;
};

Connections::Connections(std::size_t capacity, const ServerRules& rules,
                         boost::asio::io_context& loop)
    : capacity_(capacity), rules_(rules), later_(std::make_shared<LaterReplies>()) {
  later_->loop = &loop;
}

void Connections::close_all() {
  {
    const std::lock_guard guard(later_->lock);
    later_->loop = nullptr;
  }
  while (!open_.empty()) open_.front()->evict();
}

void Connections::serve(boost::asio::ip::tcp::socket socket, Site& site) {
  while (!open_.empty() && open_.size() >= capacity_) open_.front()->evict();
  beast::error_code ignored;
  // A reply is one write; it should leave at once, also when the client has not acknowledged
  // the last one yet (pipelining).
  socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  // So that a write that cannot be done at once says so instead of waiting.
  socket.non_blocking(true, ignored);
  const auto executor = socket.get_executor();
  std::make_shared<Connection>(std::move(socket), site, *this)->read_request();
  if (!sweeping_) sweep_later(executor);
}

void Connections::sweep_later(const boost::asio::any_io_executor& executor) {
  sweeping_ = true;
  // Owned by its own handler, so that it goes with the event loop's handlers, before the loop.
  auto timer = std::make_shared<boost::asio::steady_timer>(executor, kSweepInterval);
  timer->async_wait([this, timer](beast::error_code ec) {
    sweeping_ = false;
    if (ec) return;
    const auto now = Connection::Clock::now();
    for (auto it = open_.begin(); it != open_.end();) {
      Connection* connection = *it++;  // evicting unlists it
      if (connection->deadline() <= now) connection->evict();
    }
    if (!open_.empty()) sweep_later(timer->get_executor());
  });
}

}  // namespace tarnwell::api
