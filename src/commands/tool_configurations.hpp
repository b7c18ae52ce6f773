#pragma once

#include "commands/answer.hpp"
#include "commands/state.hpp"
#include "config/cryptographic_interface.hpp"

namespace tarnwell::commands {

inline constexpr const char* kToolConfigurationsLogTarget =
    "tarnwell::commands::tool_configurations";

// The tools listed for `interface` as a JSON array, in the repository's order: a name, or null
// for the "Any" entry; empty when none was configured. Fails with
// "Couldn't get configured tools", the repository's error going to the log only.
Answer get_configured_tools(config::CryptographicInterface interface, const State& state);

}  // namespace tarnwell::commands
