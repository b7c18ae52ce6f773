#pragma once

#include <memory>
#include <string_view>

#include "controller/state/shared_state.hpp"
#include "state/state.hpp"

namespace tarnwell::startup {

// Exit status of every start-up failure.
inline constexpr int kFatalExitStatus = 101;

// Writes `message`, ": " and `error_debug_form` to standard error and ends the process with
// status 101 at once. Never writes to the log, which may not exist yet.
[[noreturn]] void fatal(std::string_view message, std::string_view error_debug_form);

// What start-up builds before the shell takes over.
struct Backend {
  state::State state;
  std::shared_ptr<controller::state::SharedState> controller_state;
};

// The back end's start-up, in its fixed order: the controller directory and its certificate
// folder, the logger on `logs.txt` (filter from TARNWELL_LOG, default Info), the store in
// `store`, the one repository and process manager, and the two states. Every failure is fatal.
Backend start_backend();

}  // namespace tarnwell::startup
