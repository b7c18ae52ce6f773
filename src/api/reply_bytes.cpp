/*
 * Writes a `Reply` as HTTP/1.x text by appending piece after piece to the caller's buffer, headers
 * first and the body last.
 */
#include "api/reply_bytes.hpp"

#include <fmt/format.h>
#include <boost/beast/http/status.hpp>

namespace tarnwell::api {

void write_reply_bytes(const Reply& reply, unsigned version, bool close_after, std::string& out) {
  out.clear();
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(reply.status));
  // The version packs major and minor as tens and units: 11 gives "HTTP/1.1" and 10 gives
  // "HTTP/1.0".
  fmt::format_to(std::back_inserter(out), "HTTP/{}.{} {} ", version / 10, version % 10,
                 reply.status);
  out.append(reason.data(), reason.size());
  out.append("\r\n");
  if (!reply.content_type.empty()) {
    out.append("Content-Type: ").append(reply.content_type).append("\r\n");
  }
  if (!reply.cache_control.empty()) {
    out.append("Cache-Control: ").append(reply.cache_control).append("\r\n");
  }
  // HTTP/1.1 keeps a connection open unless told otherwise, HTTP/1.0 closes it.
  if (version >= 11 && close_after) out.append("Connection: close\r\n");
  if (version < 11 && !close_after) out.append("Connection: keep-alive\r\n");
  // Sent as 0 for an empty body too, so that a client on a kept connection knows where the reply
  // ends.
  fmt::format_to(std::back_inserter(out), "Content-Length: {}\r\n\r\n", reply.body.size());
  out.append(reply.body);
}

}  // namespace tarnwell::api
