#pragma once

#include <chrono>
#include <cstdint>

#include "commands/answer.hpp"
#include "commands/state.hpp"
#include "config/creatable_interface.hpp"

// The front-end commands that start, stop and query the emulator of an interface. Each blocks
// its caller for as long as the process manager's operation takes. A failure is logged in its
// debug form at error level and answered with a fixed first line, a line feed and what a person
// can do about it (`process::failure_reason`).
namespace tarnwell::commands {

// Starts the emulator of `interface`: null, or "Could not spawn process".
Answer spawn_interface_process(config::CreatableInterface interface, const State& state);

// Stops the emulator of `interface`: null, also when none runs (logged at debug level), or
// "Could not kill process".
Answer kill_interface_process(config::CreatableInterface interface, const State& state);

// true or false: whether `interface` has a registered emulator. Never fails; logs nothing.
Answer is_interface_process_running(config::CreatableInterface interface, const State& state);

// How long `watch_emulators` waits for a change before it answers as things are.
inline constexpr std::chrono::seconds kEmulatorWatchLimit{10};

// The command `watch_emulators`: the emulators' state as
// `{"generation":n,"webauthn":{"running":bool,"restarting":bool,"reason":string|null},"pcsc":...}`
// once its generation is another than `since` (at once when it is already), or after
// `kEmulatorWatchLimit` as it is then. The page calls it again with each answer's generation, so
// it learns at once when an emulator ends by itself, is restarted, or is given up on. Never
// fails; logs nothing.
void watch_emulators(std::uint64_t since, const State& state, Responder done);

}  // namespace tarnwell::commands
