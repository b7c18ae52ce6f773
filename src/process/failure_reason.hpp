#pragma once

#include <string>
#include <vector>

#include "config/creatable_interface.hpp"
#include "process/exit_status.hpp"
#include "process/process_manager_error.hpp"

// What a person reads about an emulator that failed: the cause as its own lines tell it, and
// the one fix for that cause.
namespace tarnwell::process {

// What a person can do about a failed start (`starting`) or stop of the emulator of `interface`:
// the program that was not found on PATH, the emulator that ended at once or the USB/IP command
// that failed, each with its status, the most telling line it printed and the fix for what that
// line shows (the sudo rule only when sudo itself refused). One sentence or a few, for the line
// under the page's notification.
std::string failure_reason(config::CreatableInterface interface, const ProcessManagerError& error,
                           bool starting);

// Why an emulator that ran ended by itself: the most telling line it printed and how it ended,
// with the fix when the line shows a known cause ("Segmentation fault (signal: 11 (SIGSEGV))").
std::string death_reason(const ExitStatus& status, const std::vector<std::string>& output);

}  // namespace tarnwell::process
