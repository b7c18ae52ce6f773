#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/answer.hpp"
#include "commands/state.hpp"

namespace tarnwell::commands {

// The port of every communicator.
inline constexpr const char* QUORVEX_GRPC_PORT = "1337";

// Log target of the command.
inline constexpr const char* kGetGroupsLogTarget = "tarnwell::commands::get_groups";

// First line of the error of a fetch that failed.
inline constexpr const char* kGetGroupsFailed = "Could not get groups";

// The command `get_groups`: the authentication groups of the communicator at
// `communicator_hostname`, port 1337, trusting only the certificate stored for that host, or
// the one in the file at `certificate_path` when given (a file chosen but not yet stored), as a
// JSON array of `{"name", "group_id"}` objects in the communicator's order.
//
// Errors (each logged at error level first, except the missing certificate):
// "Couldn't get groups: coudln't get certificate file path" (no home directory),
// "Couldn't get groups: certificate not present" (nothing stored; nothing is sent),
// "Could not read certificate file" with the reason naming the file on a line of its own
// (`filesystem::certificate_file_reason`), "Couldn't get groups: invalid hostname" (the host name
// does not make a valid URI), and for a failed fetch (or one not over within
// `communicator::kFetchDeadline`) `kGetGroupsFailed`, a line feed and the reason for a person
// (`communicator::fetch_reason`). With `certificate_path` given, nothing stored is
// looked at, and a path that cannot be read answers "Could not read certificate file" and why.
//
// Reads the certificate before returning, then returns without waiting on the network. Calls
// `done` exactly once, from any thread; for a failure before the fetch starts, before returning.
// Keeps nothing of `state` past the call.
void get_groups(std::string communicator_hostname, std::optional<std::string> certificate_path,
                const State& state, Responder done);

// `get_groups` with the fetch bounded by `deadline` instead.
void get_groups_within(std::chrono::milliseconds deadline, std::string communicator_hostname,
                       std::optional<std::string> certificate_path, const State& state,
                       Responder done);

}  // namespace tarnwell::commands
