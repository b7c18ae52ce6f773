#pragma once

#include "controller/interface_configuration/frontend_interface_configuration/frontend_interface_configuration.hpp"
#include "gateway/answer/answer.hpp"
#include "interface/cryptographic_interface/cryptographic_interface.hpp"
#include "interface/tool/tool.hpp"
#include "state/state.hpp"

// The page's access to the stored configuration of one (interface, tool) pair. Each command logs
// its call at debug level, uses the state's repository once and answers; a failure's cause goes
// only to the log (error level, its debug form alone) and the page gets a fixed text.
namespace tarnwell::commands::interface_configuration {

inline constexpr const char* kLogTarget = "tarnwell::commands::interface_configuration";

// Stores `configuration` under (interface, tool) and lists the tool. Answers null, or
// "Could not store interface configuration" when the repository fails (the configuration may
// then be stored while the tool list is not) or `selectedGroup` is not "0x" and hexadecimal
// digits (then nothing is stored).
gateway::Answer set_interface_configuration(
    interface::CryptographicInterface interface, interface::Tool tool,
    controller::interface_configuration::FrontEndInterfaceConfiguration configuration,
    const state::State& state);

// The configuration stored under exactly (interface, tool), as the page's record (group digits
// in upper case), or null; no fallback to the "Any" entry. Fails with
// "Could not get interface configuration".
gateway::Answer get_interface_configuration(interface::CryptographicInterface interface,
                                            interface::Tool tool, const state::State& state);

// Removes the configuration of (interface, tool), if any, and unlists the tool. Answers null, or
// "Could not get interface configuration" when the repository fails.
gateway::Answer remove_interface_configuration(interface::CryptographicInterface interface,
                                               interface::Tool tool, const state::State& state);

}  // namespace tarnwell::commands::interface_configuration
