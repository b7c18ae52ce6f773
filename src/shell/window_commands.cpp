/*
 * Wraps one command handler in another that answers the window's close command itself and hands
 * the other commands on, with their arguments and responder moved through untouched.
 */
#include "shell/window_commands.hpp"

#include <utility>

namespace tarnwell::shell {

Invoker with_window_commands(Invoker invoke, std::function<void()> close) {
  return [invoke = std::move(invoke), close = std::move(close)](
             std::string_view command, json::Json args, commands::Responder respond) {
    if (command != kCloseWindowCommand) {
      invoke(command, std::move(args), std::move(respond));
      return;
    }
    // Answered first: closing may end the process.
    respond(json::Json(nullptr));
    close();
  };
}

}  // namespace tarnwell::shell
