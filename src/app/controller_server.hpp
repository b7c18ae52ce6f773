#pragma once

#include <memory>

#include "api/shared_state.hpp"

namespace tarnwell::app {

// Target of the start-up line.
inline constexpr const char* kLogTarget = "tarnwell";

// Logs "Spawning controller server on port 11115..." at info under `tarnwell`, binds
// 127.0.0.1:11115 and leaves the server running in the background until the process ends.
// When the port cannot be bound the process ends through `fatal` with "Couldn't bind
// controller server to port" and the OS error (status 101).
void spawn_controller_server(std::shared_ptr<api::SharedState> state);

}  // namespace tarnwell::app
