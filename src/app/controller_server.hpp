#pragma once

#include <memory>

#include "api/shared_state.hpp"

namespace tarnwell::app {

// Target of the start-up line.
inline constexpr const char* kLogTarget = "tarnwell";

// Logs "Spawning controller server on port 11115..." at info under `tarnwell`, binds
// 127.0.0.1:11115 and leaves the server running in the background until the process ends.
// When a program listens on the port already, before the bind or when the bind finds the address
// in use, the process ends through `fatal` (status 101) with "Couldn't bind controller server to
// port", the program, its user (saying, for another user's, that the adapters would be answered
// by it) and how to stop it; when the port cannot be bound otherwise, with the OS error.
void spawn_controller_server(std::shared_ptr<api::SharedState> state);

}  // namespace tarnwell::app
