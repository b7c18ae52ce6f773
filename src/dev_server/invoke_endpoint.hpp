#pragma once

#include <string_view>

#include "api/reply.hpp"
#include "api/site.hpp"
#include "gateway/gateway.hpp"

namespace tarnwell::dev_server {

// Runs the call in a `POST /invoke` body, `{"cmd": NAME, "args": {...}}` (`args` may be left
// out), through `gateway`, and sends its answer through `reply` once the command has answered:
// 200 with `{"ok": VALUE}` or `{"err": TEXT}`. A body that is not such JSON (duplicate keys and
// deep nesting included, see `gateway::parse_invocation`) gets 400 with the reason as text, at
// once, through `reply` as well. `gateway` must outlive the call's answer.
void invoke(gateway::Gateway& gateway, std::string_view body, api::LaterReply reply);

}  // namespace tarnwell::dev_server
