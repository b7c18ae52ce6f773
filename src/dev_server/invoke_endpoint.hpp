#pragma once

#include <string>
#include <string_view>

#include "gateway/gateway.hpp"

namespace tarnwell::dev_server {

// An HTTP reply.
struct Response {
  int status;
  std::string content_type;
  std::string body;
};

// Runs the call in a `POST /invoke` body, `{"cmd": NAME, "args": {...}}` (`args` may be left
// out), through `gateway` and waits for its answer: 200 with `{"ok": VALUE}` or `{"err": TEXT}`.
// A body that is not such JSON (duplicate keys included) gets 400 with a short text.
Response invoke(gateway::Gateway& gateway, std::string_view body);

}  // namespace tarnwell::dev_server
