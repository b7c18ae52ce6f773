#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "commands/answer.hpp"

namespace tarnwell::shell {

// The error a page's promise rejects with when its reply was dropped unanswered.
inline constexpr std::string_view kDroppedReply = "The call ended without an answer";

// The answer to one message the page posted to a handler with reply. It may be given from any
// thread; the page's promise is settled on the GTK main loop, exactly once.
class ScriptReply {
 public:
  // Keeps a reference on `reply` and on `context`, the JavaScript context that builds the
  // answer's value (the posted message's context), until the answer is delivered.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
  // Rejects the promise with kDroppedReply if no answer was given.
  ~ScriptReply();
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  // Resolves the promise with the JSON text of the value (the page decodes it) or rejects it
  // with the error text (as an Error whose message is the text). Every call after the first is
  // ignored.
  void answer(commands::Answer answer);

 private:
  std::mutex lock_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Called on the main loop for each message posted to a handler with reply.
using MessageCallback = gboolean (*)(WebKitUserContentManager* manager, JSCValue* message,
                                     WebKitScriptMessageReply* reply, gpointer data);

// Registers the page's handler with reply `name` on `manager` and has `on_message` take its
// messages. `data` goes with every call; the manager keeps it and frees it with `release`.
void register_handler(WebKitUserContentManager* manager, const char* name,
                      MessageCallback on_message, gpointer data, GDestroyNotify release);

// The JSON text of a posted message; empty (which no JSON reader accepts) for a message that
// has no JSON form, such as undefined.
std::string message_json(JSCValue* message);

}  // namespace tarnwell::shell
