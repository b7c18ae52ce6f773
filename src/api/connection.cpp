#include "api/connection.hpp"

#include <chrono>
#include <memory>
#include <optional>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/answer.hpp"
#include "api/host_check.hpp"

namespace tarnwell::api {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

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

Response to_response(Reply reply, unsigned version) {
  Response response(static_cast<http::status>(reply.status), version);
  if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
  response.body() = std::move(reply.body);
  return response;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, const State& state)
      : stream_(std::move(socket)), state_(state) {}

  void read_request() {
    parser_.emplace();
    stream_.expires_after(std::chrono::seconds(kTimeoutSeconds));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

 private:
  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream) return close();
    if (ec) {
      // A request that cannot be parsed gets an answer; a broken or idle connection does not.
      if (ec.category() != http::make_error_code(http::error::bad_target).category()) {
        return close();
      }
      return send(to_response(text_reply(400, "Bad request"), 11), true);
    }
    const Request& request = parser_->get();
    if (!host_allowed(request)) {
      // The page that sent it has no business here; nothing more is read from it.
      return send(to_response(text_reply(400, std::string(kForeignHostText)), request.version()),
                  true);
    }
    Reply reply =
        request.method() == http::verb::get
            ? answer_get(state_, std::string_view(request.target().data(), request.target().size()))
            : empty_reply(404);
    send(to_response(std::move(reply), request.version()), !request.keep_alive());
  }

  void send(Response response, bool close_after) {
    response_ = std::move(response);
    response_.keep_alive(!close_after);
    response_.prepare_payload();
    stream_.expires_after(std::chrono::seconds(kTimeoutSeconds));
    http::async_write(stream_, response_,
                      [self = shared_from_this(), close_after](beast::error_code ec, std::size_t) {
                        if (ec || close_after) return self->close();
                        self->read_request();
                      });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Response response_;
  const State& state_;
};

}  // namespace

void serve_connection(boost::asio::ip::tcp::socket socket, const State& state) {
  beast::error_code ignored;
  // A reply is one write; it should leave at once, also when the client has not acknowledged
  // the last one yet (pipelining).
  socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  std::make_shared<Connection>(std::move(socket), state)->read_request();
}

}  // namespace tarnwell::api
