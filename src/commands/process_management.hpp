#pragma once

#include "commands/answer.hpp"
#include "commands/state.hpp"
#include "config/creatable_interface.hpp"

// The front-end commands that start, stop and query the emulator of an interface. Each blocks
// its caller for as long as the process manager's operation takes. A failure is logged in its
// debug form at error level and answered with a fixed first line, a line feed and what a person
// can do about it (`process_reason`).
namespace tarnwell::commands {

// Starts the emulator of `interface`: null, or "Could not spawn process".
Answer spawn_interface_process(config::CreatableInterface interface, const State& state);

// Stops the emulator of `interface`: null, also when none runs (logged at debug level), or
// "Could not kill process".
Answer kill_interface_process(config::CreatableInterface interface, const State& state);

// true or false: whether `interface` has a registered emulator. Never fails; logs nothing.
Answer is_interface_process_running(config::CreatableInterface interface, const State& state);

}  // namespace tarnwell::commands
