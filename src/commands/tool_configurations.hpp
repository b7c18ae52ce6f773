#pragma once

#include "gateway/answer/answer.hpp"
#include "interface/cryptographic_interface/cryptographic_interface.hpp"
#include "state/state.hpp"

namespace tarnwell::commands::tool_configurations {

inline constexpr const char* kLogTarget = "tarnwell::commands::tool_configurations";

// The tools listed for `interface` as a JSON array, in the repository's order: a name, or null
// for the "Any" entry; empty when none was configured. Fails with
// "Couldn't get configured tools", the repository's error going to the log only.
gateway::Answer get_configured_tools(interface::CryptographicInterface interface,
                                     const state::State& state);

}  // namespace tarnwell::commands::tool_configurations
