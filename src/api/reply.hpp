#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tarnwell::api {

// One HTTP answer, independent of the server that sends it.
struct Reply {
  int status = 200;
  // Empty for a reply without body. Always a string literal, so never allocated per reply.
  std::string_view content_type;
  std::string body;
  // The Cache-Control header's value; none when empty. A string literal, as `content_type`.
  std::string_view cache_control = {};

  friend bool operator==(const Reply&, const Reply&) = default;
};

// 200, "application/json" and the compact JSON text.
Reply json_reply(const json::Json& value);

// `status` with `body` as plain UTF-8 text.
Reply text_reply(int status, std::string body);

// `status` with an empty body.
Reply empty_reply(int status);

}  // namespace tarnwell::api
