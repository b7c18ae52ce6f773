#include "dev_server/invoke_endpoint.hpp"

#include <future>
#include <memory>

#include "base/json.hpp"

namespace tarnwell::dev_server {
namespace {

Response bad_request(std::string text) {
  return {400, "text/plain; charset=utf-8", std::move(text)};
}

}  // namespace

Response invoke(gateway::Gateway& gateway, std::string_view body) {
  auto request = json::parse_strict(body);
  if (!request.has_value()) return bad_request("Malformed JSON body: " + request.error());
  const auto cmd = request->is_object() ? request->find("cmd") : request->end();
  const auto args = request->is_object() ? request->find("args") : request->end();
  if (cmd == request->end() || !cmd->is_string() ||
      (args != request->end() && !args->is_object())) {
    return bad_request(R"(The body must be {"cmd": NAME, "args": {...}})");
  }

  // Shared with the responder, which may outlive this call if the gateway answers late.
  auto answer = std::make_shared<std::promise<commands::Answer>>();
  auto settled = answer->get_future();
  gateway.invoke(cmd->get_ref<const std::string&>(),
                 args != request->end() ? std::move(*args) : json::Json::object(),
                 [answer](commands::Answer a) { answer->set_value(std::move(a)); });
  const commands::Answer result = settled.get();
  json::Json reply = json::Json::object();
  if (result.has_value()) {
    reply["ok"] = *result;
  } else {
    reply["err"] = result.error();
  }
  return {200, "application/json", json::dump(reply)};
}

}  // namespace tarnwell::dev_server
