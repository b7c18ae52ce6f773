#include "api/connection.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/answer.hpp"
#include "api/host_check.hpp"
#include "api/reply_bytes.hpp"
#include "api/request_framing.hpp"
#include "api/request_limits.hpp"

namespace tarnwell::api {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

using Request = http::request<http::string_body>;

constexpr auto kTimeout = std::chrono::seconds(kTimeoutSeconds);

constexpr std::size_t kFirstReadBytes = 4096;

constexpr std::string_view kForeignHostText = "Host must be localhost, 127.0.0.1 or [::1]";

bool host_allowed(const Request& request) {
  switch (request.count(http::field::host)) {
    case 0:
      return true;  // HTTP/1.0 clients talk to 127.0.0.1 directly.
    case 1: {
      const auto host = request[http::field::host];
      return is_loopback_host(std::string_view(host.data(), host.size()));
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

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(boost::asio::ip::tcp::socket socket, const State& state, Connections& owner)
      : socket_(std::move(socket)), state_(state), owner_(owner) {
    // Room for a whole request line and usual headers at the first read, instead of the
    // buffer's 512 bytes, which would make a longer request take two reads or more.
    buffer_.reserve(kFirstReadBytes);
    owner_.open_.push_back(this);
    place_ = std::prev(owner_.open_.end());
  }

  ~Connection() { unlist(); }

  void read_request() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    // The body's limit depends on the method, known once the header is read. (Not boost::none,
    // which this parser takes for a limit below any length.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    request_bytes_ = 0;
    deadline_ = Clock::now() + kTimeout;
    skip_empty_lines();
  }

  // Closes the connection at once; its pending handlers then end with an error.
  void evict() {
    unlist();
    beast::error_code ignored;
    socket_.close(ignored);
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
    if (request_bytes_ > kMaxHeaderBytes) return refuse(bad_request(), 11);
    const bool line_may_be_empty =
        buffer_.size() == 0 ||
        (buffer_.size() == 1 && *static_cast<const char*>(buffer_.data().data()) == '\r');
    if (!line_may_be_empty) return read_header();
    socket_.async_read_some(
        buffer_.prepare(beast::read_size(buffer_, kMaxBufferedBytes)),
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
    if (!host_allowed(request)) {
      // The page that sent it has no business here; nothing more is read from it.
      return refuse(text_reply(400, std::string(kForeignHostText)), request.version());
    }
    const bool has_body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
    if (has_body && (request.method() == http::verb::get || request.method() == http::verb::head)) {
      return refuse(bad_request(), request.version());
    }
    if (parser_->content_length().value_or(0) > kMaxBodyBytes) {
      return refuse(too_large(), request.version());
    }
    parser_->body_limit(kMaxBodyBytes);
    read_body();
  }

  // Piece by piece, so that no request takes more than its share of bytes, whatever its framing.
  void read_body() {
    if (parser_->is_done()) return answer();
    http::async_read_some(socket_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t used) {
                            self->request_bytes_ += used;
                            if (ec) return self->on_read_error(ec);
                            if (self->request_bytes_ > kMaxRequestBytes) {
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
    Reply reply =
        request.method() == http::verb::get
            ? answer_get(state_, std::string_view(request.target().data(), request.target().size()))
            : empty_reply(404);
    send(reply, request.version(), !request.keep_alive());
  }

  void refuse(const Reply& reply, unsigned version) { send(reply, version, true); }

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
    if (close_after) return close();
    mark_answered();
    read_request();
  }

  void close() {
    beast::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  }

  // The connection is now the last to be closed for another.
  void mark_answered() {
    if (listed_) owner_.open_.splice(owner_.open_.end(), owner_.open_, place_);
  }

  void unlist() {
    if (listed_) owner_.open_.erase(place_);
    listed_ = false;
  }

  boost::asio::ip::tcp::socket socket_;
  Clock::time_point deadline_;
  beast::flat_buffer buffer_{kMaxBufferedBytes};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t request_bytes_ = 0;
  std::string reply_bytes_;
  const State& state_;
  Connections& owner_;
  std::list<Connection*>::iterator place_;
  bool listed_ = true;
};

void Connections::serve(boost::asio::ip::tcp::socket socket, const State& state) {
  while (!open_.empty() && open_.size() >= capacity_) open_.front()->evict();
  beast::error_code ignored;
  // A reply is one write; it should leave at once, also when the client has not acknowledged
  // the last one yet (pipelining).
  socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  // So that a write that cannot be done at once says so instead of waiting.
  socket.non_blocking(true, ignored);
  const auto executor = socket.get_executor();
  std::make_shared<Connection>(std::move(socket), state, *this)->read_request();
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
