/*
 * Passes the page's posted calls to the Invoker and its answers back to the page. Each message
 * gets a ScriptReply, shared with the responder so that it outlasts the handler. If the last copy
 * of the responder goes away unanswered, the reply's destructor rejects the page's promise.
 */
#include "shell/invoke_channel.hpp"

#include <memory>
#include <string>
#include <utility>

#include "gateway/invocation.hpp"
#include "shell/script_reply.hpp"

namespace tarnwell::shell {
namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& invoker = *static_cast<const Invoker*>(data);
  auto pending = std::make_shared<ScriptReply>(reply, jsc_value_get_context(message));
  auto invocation = gateway::parse_invocation(message_json(message));
  if (!invocation.has_value()) {
    pending->answer(std::unexpected(std::move(invocation.error())));
    return TRUE;
  }
  invoker(invocation->command, std::move(invocation->args),
          [pending](commands::Answer answer) { pending->answer(std::move(answer)); });
  // TRUE tells WebKit the reply is taken care of, even if the answer comes later.
  return TRUE;
}

}  // namespace

void attach_invoke_channel(WebKitUserContentManager* manager, Invoker invoker) {
  register_handler(manager, kInvokeHandlerName, on_message, new Invoker(std::move(invoker)),
                   [](gpointer data) { delete static_cast<Invoker*>(data); });
}

}  // namespace tarnwell::shell
