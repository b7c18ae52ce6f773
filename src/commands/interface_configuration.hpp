#pragma once

#include "commands/answer.hpp"
#include "commands/state.hpp"
#include "config/cryptographic_interface.hpp"
#include "config/frontend_interface_configuration.hpp"
#include "config/tool.hpp"

// The page's access to the stored configuration of one (interface, tool) pair. Each command logs
// its call at debug level, uses the state's repository once and answers; a failure's cause goes
// only to the log (error level, its debug form alone) and the page gets a fixed text.
namespace tarnwell::commands {

inline constexpr const char* kInterfaceConfigurationLogTarget =
    "tarnwell::commands::interface_configuration";

// Stores `configuration` under (interface, tool) and lists the tool. Answers null, or
// "Could not store interface configuration" when the repository fails or `selectedGroup` is not
// "0x" and pairs of hexadecimal digits (then nothing is stored). A second line says why: the
// group id's fault (an odd number of digits, a character that is no hexadecimal digit, no "0x"),
// or, when the store could not be written, the store's (the disk is full, the file system is
// read-only), naming its folder.
Answer set_interface_configuration(config::CryptographicInterface interface, config::Tool tool,
                                   config::FrontEndInterfaceConfiguration configuration,
                                   const State& state);

// The configuration stored under exactly (interface, tool), as the page's record (group digits
// in upper case), or null; no fallback to the "Any" entry. Fails with
// "Could not get interface configuration".
Answer get_interface_configuration(config::CryptographicInterface interface, config::Tool tool,
                                   const State& state);

// Removes the configuration of (interface, tool), if any, and unlists the tool. Answers null, or
// "Could not get interface configuration" when the repository fails, with the second line of a
// failed save.
Answer remove_interface_configuration(config::CryptographicInterface interface, config::Tool tool,
                                      const State& state);

}  // namespace tarnwell::commands
