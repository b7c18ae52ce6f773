#pragma once

#include "gateway/answer/answer.hpp"
#include "interface/creatable_interface/creatable_interface.hpp"
#include "state/state.hpp"

// The front-end commands that start, stop and query the emulator of an interface. Each blocks
// its caller for as long as the process manager's operation takes. A failure is logged in its
// debug form at error level and answered with a fixed text; the cause never reaches the page.
namespace tarnwell::commands::process_management {

// Starts the emulator of `interface`: null, or "Could not spawn process".
gateway::Answer spawn_interface_process(interface::CreatableInterface interface,
                                        const state::State& state);

// Stops the emulator of `interface`: null, or "Could not kill process".
gateway::Answer kill_interface_process(interface::CreatableInterface interface,
                                       const state::State& state);

// true or false: whether `interface` has a registered emulator. Never fails; logs nothing.
gateway::Answer is_interface_process_running(interface::CreatableInterface interface,
                                             const state::State& state);

}  // namespace tarnwell::commands::process_management
