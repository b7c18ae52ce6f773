/*
 * Moves `reply` along one of two paths: a body that fails to parse is answered at once, while a
 * parsed call takes `reply` into the callback given to the gateway.
 */
#include "dev_server/invoke_endpoint.hpp"

#include <utility>

#include "base/json.hpp"
#include "gateway/invocation.hpp"

namespace tarnwell::dev_server {

void invoke(gateway::Gateway& gateway, std::string_view body, api::LaterReply reply) {
  auto call = gateway::parse_invocation(body);
  if (!call.has_value()) return reply(api::text_reply(400, std::move(call.error())));
  // The callback owns `reply`, since `invoke` may return before the command has answered.
  gateway.invoke(call->command, std::move(call->args),
                 [reply = std::move(reply)](commands::Answer answer) {
                   json::Json sent = json::Json::object();
                   if (answer.has_value()) {
                     sent["ok"] = std::move(*answer);
                   } else {
                     sent["err"] = std::move(answer.error());
                   }
                   reply(api::json_reply(sent));
                 });
}

}  // namespace tarnwell::dev_server
