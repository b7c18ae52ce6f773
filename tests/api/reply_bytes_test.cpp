/*
 * Holds the bytes of write_reply_bytes() against those Boost.Beast writes for the same reply. Each
 * sample is written for HTTP/1.0 and 1.1, both kept open and closing, and the two strings must
 * match byte for byte, header order included.
 */
#include "api/reply_bytes.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <boost/beast/http.hpp>

namespace tarnwell::api {
namespace {

namespace http = boost::beast::http;

// What the HTTP library writes for the same reply, as the server sent it before.
std::string library_bytes(const Reply& reply, unsigned version, bool close_after) {
  http::response<http::string_body> response(static_cast<http::status>(reply.status), version);
  if (!reply.content_type.empty())
    response.set(http::field::content_type, std::string(reply.content_type));
  if (!reply.cache_control.empty())
    response.set(http::field::cache_control, std::string(reply.cache_control));
  response.body() = reply.body;
  // The Connection header depends on the version: 1.1 spells out closing and 1.0 spells out
  // staying open, the opposite being the default of each.
  response.keep_alive(!close_after);
  // Sets Content-Length from the body, so the body must be in place by now.
  response.prepare_payload();
  std::ostringstream out;
  out << response;
  return out.str();
}

TEST(ReplyBytes, AreWhatTheHttpLibraryWrites) {
  const Reply replies[] = {
      json_reply(json::Json{{"a", "b"}}),
      text_reply(400, "Bad request"),
      text_reply(413, "Request too large"),
      text_reply(404, "No configuration found"),
      empty_reply(404),
      empty_reply(500),
      text_reply(400, "Host must be localhost, 127.0.0.1 or [::1]"),
      Reply{200, "text/html; charset=utf-8", "<!doctype html>", "no-cache"},
  };
  // One buffer serves the whole run, so old text that was not replaced would show in the
  // comparison.
  std::string out = "left over from an earlier reply";
  for (const Reply& reply : replies) {
    for (unsigned version : {10u, 11u}) {
      for (bool close_after : {false, true}) {
        write_reply_bytes(reply, version, close_after, out);
        EXPECT_EQ(out, library_bytes(reply, version, close_after))
            << reply.status << " version " << version << " close " << close_after;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwell::api
