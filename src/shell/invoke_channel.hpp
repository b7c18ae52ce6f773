#pragma once

#include <functional>
#include <string_view>

#include <webkit2/webkit2.h>

#include "base/json.hpp"
#include "commands/answer.hpp"

// The page's way to the back end: `window.webkit.messageHandlers.invoke.postMessage({cmd, args})`
// returns a promise that resolves with the JSON text of the command's reply or rejects with its
// error text.
namespace tarnwell::shell {

// The name of the page's message handler.
inline constexpr const char* kInvokeHandlerName = "invoke";

// Takes one call on the main thread; `respond` must be called exactly once, from any thread.
using Invoker =
    std::function<void(std::string_view command, json::Json args, commands::Responder respond)>;

// Registers the handler on `manager` and hands every well-formed call to `invoker`, which is
// kept as long as the manager. A malformed message is answered at once with its error.
void attach_invoke_channel(WebKitUserContentManager* manager, Invoker invoker);

}  // namespace tarnwell::shell
