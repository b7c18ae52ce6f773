#pragma once

#include <chrono>
#include <string>

#include "commands/answer.hpp"
#include "commands/state.hpp"

namespace tarnwell::commands {

// The port of every communicator.
inline constexpr const char* QUORVEX_GRPC_PORT = "1337";

// Log target of the command.
inline constexpr const char* kGetGroupsLogTarget = "tarnwell::commands::get_groups";

// The command `get_groups`: the authentication groups of the communicator at
// `communicator_hostname`, port 1337, trusting only the certificate stored for that host, as a
// JSON array of `{"name", "group_id"}` objects in the communicator's order.
//
// Errors (each logged at error level first, except the missing certificate):
// "Couldn't get groups: coudln't get certificate file path" (no home directory),
// "Couldn't get groups: certificate not present" (nothing stored; nothing is sent),
// "Could not read certificate file", "Couldn't get groups: invalid hostname" (the host name does
// not make a valid URI), "Could not get groups" (the fetch failed, or was not over within
// `communicator::kFetchDeadline`).
//
// Reads the certificate before returning, then returns without waiting on the network. Calls
// `done` exactly once, from any thread; for a failure before the fetch starts, before returning.
// Keeps nothing of `state` past the call.
void get_groups(std::string communicator_hostname, const State& state, Responder done);

// `get_groups` with the fetch bounded by `deadline` instead.
void get_groups_within(std::chrono::milliseconds deadline, std::string communicator_hostname,
                       const State& state, Responder done);

}  // namespace tarnwell::commands
