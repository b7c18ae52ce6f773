#include "shell/script_reply.hpp"

#include <string>
#include <utility>

#include "base/json.hpp"

namespace tarnwell::shell {
namespace {

// What travels to the main loop. WebKit's objects are not thread-safe, so every use and every
// release of them happens there.
struct Delivery {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  commands::Answer answer;
};

gboolean deliver(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  if (delivery->answer.has_value()) {
    // As text, which the engine hands to the page as it is: a value would be converted item by
    // item on its way to the page's process, half a second for a list of 100,000 names.
    const std::string text = json::dump(*delivery->answer);
    JSCValue* value = jsc_value_new_string(delivery->context, text.c_str());
    webkit_script_message_reply_return_value(delivery->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(delivery->reply,
                                                     delivery->answer.error().c_str());
  }
  webkit_script_message_reply_unref(delivery->reply);
  g_object_unref(delivery->context);
  delete delivery;
  return G_SOURCE_REMOVE;
}

}  // namespace

ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

ScriptReply::~ScriptReply() { answer(std::unexpected(std::string(kDroppedReply))); }

void ScriptReply::answer(commands::Answer answer) {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  {
    std::lock_guard guard(lock_);
    reply = std::exchange(reply_, nullptr);
    context = std::exchange(context_, nullptr);
  }
  if (reply == nullptr) return;
  g_idle_add(deliver, new Delivery{reply, context, std::move(answer)});
}

void register_handler(WebKitUserContentManager* manager, const char* name,
                      MessageCallback on_message, gpointer data, GDestroyNotify release) {
  const std::string key = std::string("tarnwell-handler-") + name;
  g_object_set_data_full(G_OBJECT(manager), key.c_str(), data, release);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), data);
}

std::string message_json(JSCValue* message) {
  char* text = jsc_value_to_json(message, 0);
  std::string json = text ? text : "";
  g_free(text);
  return json;
}

}  // namespace tarnwell::shell
