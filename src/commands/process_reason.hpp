#pragma once

#include <string>

#include "config/creatable_interface.hpp"
#include "process/process_manager_error.hpp"

namespace tarnwell::commands {

// What a person can do about a failed start (`starting`) or stop of the emulator of `interface`:
// the program that was not found on PATH, the USB/IP command that failed with its exit status
// and the sudo rule and group to check, or the emulator that ended at once. One sentence or two,
// for the line under the page's notification.
std::string process_reason(config::CreatableInterface interface,
                           const process::ProcessManagerError& error, bool starting);

}  // namespace tarnwell::commands
