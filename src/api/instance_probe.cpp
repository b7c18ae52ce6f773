#include "api/instance_probe.hpp"

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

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

}  // namespace

ProbeAnswer probe_instance(std::uint16_t port, std::chrono::milliseconds timeout) {
  asio::io_context context;
  beast::tcp_stream stream(context);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1 << 20);
  beast::error_code failure;
  bool connected = false;
  http::request<http::empty_body> request(http::verb::get, std::string(kSeenToolsPath), 11);
  request.set(http::field::host, "127.0.0.1");

  stream.expires_after(timeout);
  stream.async_connect(
      asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), [&](beast::error_code ec) {
        if (ec) {
          failure = ec;
          return;
        }
        connected = true;
        http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
          if (ec) {
            failure = ec;
            return;
          }
          http::async_read(stream, buffer, parser,
                           [&](beast::error_code ec, std::size_t) { failure = ec; });
        });
      });
  context.run();

  if (!connected) {
    if (failure == asio::error::connection_refused) return NothingListens{};
    return SomethingElse{fmt::format("no answer to a connection ({})", failure.message())};
  }
  if (failure) return SomethingElse{fmt::format("no HTTP answer ({})", failure.message())};
  const auto& response = parser.get();
  if (response.result_int() == 200) {
    auto report = json::Json::parse(response.body(), nullptr, false);
    if (is_tarnwell_report(report)) return TarnwellAnswers{std::move(report)};
  }
  return SomethingElse{fmt::format("answers HTTP {} to {}", response.result_int(), kSeenToolsPath)};
}

check::Outcome check_port(const ProbeAnswer& answer, std::uint16_t port, bool expect_running) {
  const std::string name = fmt::format("port {}", port);
  if (std::holds_alternative<TarnwellAnswers>(answer)) {
    return {name, check::Status::Ok, "held by Tarnwell", "", {}};
  }
  if (const auto* other = std::get_if<SomethingElse>(&answer)) {
    return {name,
            check::Status::Failed,
            "held by another program: " + other->what,
            fmt::format("Stop the program on port {} (see: ss -ltnp 'sport = :{}')", port, port),
            {}};
  }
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
