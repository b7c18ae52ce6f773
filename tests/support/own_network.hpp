#pragma once

#include <expected>
#include <string>

namespace tarnwell::testing {

// Moves the calling process (a single-threaded one: the namespace is the calling thread's) into
// a new network namespace with its loopback interface up: its ports are its own, and no other
// process's are in reach. The error says why not (no privilege for it, say).
std::expected<void, std::string> enter_own_network();

}  // namespace tarnwell::testing
