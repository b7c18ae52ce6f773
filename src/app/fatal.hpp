#pragma once

#include <string_view>

namespace tarnwell::app {

// Exit status of every start-up failure.
inline constexpr int kFatalExitStatus = 101;

// Writes `message`, ": " and `error_debug_form` to standard error and ends the process with
// status 101 at once. Never writes to the log, which may not exist yet.
[[noreturn]] void fatal(std::string_view message, std::string_view error_debug_form);

}  // namespace tarnwell::app
