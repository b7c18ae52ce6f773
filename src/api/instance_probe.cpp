/*
 * Asks a loopback port over HTTP who is there and turns what it learns into a check result. The
 * probe runs connect, write and read as a chain of callbacks on an event loop of its own, so the
 * caller blocks until the chain ends or times out, and then sorts the flags left behind into one
 * of three answers. The check makes no connection itself: it maps such an answer to a status, a
 * text and a suggested fix.
 */
#include "api/instance_probe.hpp"

#include <unistd.h>

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/peer_owner.hpp"
#include "api/seen_tools_endpoint.hpp"

namespace tarnwell::api {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// A report that could only come from Tarnwell's own endpoint.
bool is_tarnwell_report(const json::Json& report) {
  return report.is_object() && report.value("application", "") == "tarnwell" &&
         report.contains("seen_tools") && report["seen_tools"].is_object();
}

// Whether the program at the other end of `stream`'s connection runs as this user.
bool served_by_this_user(beast::tcp_stream& stream) {
  // A connection whose ends or owner cannot be found counts as not this user's, so doubt never
  // leads to `TarnwellAnswers`.
  const auto pair = address_pair(stream.socket().native_handle());
  if (!pair) return false;
  const auto owner = peer_owner(*pair);
  return owner.has_value() && *owner == ::geteuid();
}

// The listener on `port`, to name in what was seen; nothing when it cannot be found.
std::optional<PortHolder> holder_of(std::uint16_t port) {
  auto holder = find_port_holder(port);
  if (!holder) return std::nullopt;
  return *holder;
}

std::string named(const std::optional<PortHolder>& holder, std::string_view what) {
  if (!holder) return std::string(what);
  return fmt::format("{}, which {}", describe(*holder), what);
}

}  // namespace

ProbeAnswer probe_instance(std::uint16_t port, std::chrono::milliseconds timeout) {
  asio::io_context context;
  beast::tcp_stream stream(context);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A body over 1 MiB ends the read with an error, so it is reported as no HTTP answer.
  parser.body_limit(1 << 20);
  beast::error_code failure;
  bool connected = false;
  // Asked while the connection stands: a closed one leaves no owner to find.
  bool own = false;
  http::request<http::empty_body> request(http::verb::get, std::string(kSeenToolsPath), 11);
  request.set(http::field::host, "127.0.0.1");

  // Set once and not renewed between the steps, so connecting, writing and reading share the one
  // `timeout`.
  stream.expires_after(timeout);
  stream.async_connect(
      asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), [&](beast::error_code ec) {
        if (ec) {
          failure = ec;
          return;
        }
        connected = true;
        own = served_by_this_user(stream);
        http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
          if (ec) {
            failure = ec;
            return;
          }
          http::async_read(stream, buffer, parser,
                           [&](beast::error_code ec, std::size_t) { failure = ec; });
        });
      });
  // Returns when no handler is left, which is why the callbacks may hold this function's locals by
  // reference.
  context.run();

  if (!connected) {
    // A refusal alone means that the port is free. Other failures, such as a connect that times
    // out, may come from a program that holds the port but does not accept.
    if (failure == asio::error::connection_refused) return NothingListens{};
    const auto holder = holder_of(port);
    return SomethingElse{
        named(holder, fmt::format("gives no answer to a connection ({})", failure.message())),
        holder};
  }
  // For a program of this user the holder is not looked up; the answer then names none, and
  // `check_port` gives its general advice.
  const auto holder = own ? std::nullopt : holder_of(port);
  if (failure) {
    return SomethingElse{named(holder, fmt::format("gives no HTTP answer ({})", failure.message())),
                         holder};
  }
  const auto& response = parser.get();
  if (response.result_int() == 200) {
    // Parsing without exceptions turns a malformed body into a discarded value, which is no object
    // and so fails the report test.
    auto report = json::Json::parse(response.body(), nullptr, false);
    if (is_tarnwell_report(report)) {
      if (own) return TarnwellAnswers{std::move(report)};
      return SomethingElse{named(holder, "answers as Tarnwell does"), holder};
    }
  }
  return SomethingElse{
      named(holder, fmt::format("answers HTTP {} to {}", response.result_int(), kSeenToolsPath)),
      holder};
}

check::Outcome check_port(const ProbeAnswer& answer, std::uint16_t port, bool expect_running) {
  const std::string name = fmt::format("port {}", port);
  if (std::holds_alternative<TarnwellAnswers>(answer)) {
    return {name, check::Status::Ok, "held by Tarnwell", "", {}};
  }
  if (const auto* other = std::get_if<SomethingElse>(&answer)) {
    std::string fix =
        fmt::format("Stop the program on port {} (see: sudo ss -ltnp 'sport = :{}')", port, port);
    // With a known pid the advice names the process: pid 4242 of another user gives "Stop process
    // 4242 (sudo kill 4242)", and one of this user the same without sudo.
    if (other->holder && other->holder->pid) {
      fix = fmt::format("Stop process {} ({}kill {})", *other->holder->pid,
                        other->holder->uid == ::geteuid() ? "" : "sudo ", *other->holder->pid);
    }
    if (other->holder && other->holder->uid != ::geteuid()) {
      fix += "; until then the adapters are answered by it instead of Tarnwell";
    }
    return {name, check::Status::Failed, "held by another program: " + other->what, fix, {}};
  }
  // Here the answer can only be `NothingListens`.
  if (expect_running) {
    return {name,
            check::Status::Warning,
            "nothing listens",
            "Restart Tarnwell; its log says why the server stopped",
            {}};
  }
  return {name, check::Status::Ok, "free; Tarnwell is not running", "", {}};
}

}  // namespace tarnwell::api
