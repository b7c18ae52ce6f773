#pragma once

#include <functional>
#include <string_view>

#include "shell/invoke_channel.hpp"

// The page's commands for its own window, which the shell answers rather than the back end.
namespace tarnwell::shell {

// Asks the window to close as the desktop's close button does. Takes no arguments.
inline constexpr std::string_view kCloseWindowCommand = "close_window";

// `invoke` with the window's commands taken out: "close_window" answers null and then calls
// `close`; every other command goes on to `invoke` unchanged.
Invoker with_window_commands(Invoker invoke, std::function<void()> close);

}  // namespace tarnwell::shell
