#pragma once

#include <chrono>
#include <string>
#include <variant>

#include "base/check_outcome.hpp"

namespace tarnwell::process {

// What the session bus said about a StatusNotifier host: true or false, or why it could not be
// asked (no session bus, no watcher, no answer in time).
using TrayHostAnswer = std::variant<bool, std::string>;

// Asks org.kde.StatusNotifierWatcher on the session bus whether a host is registered, waiting at
// most `timeout` for the answer. Starts no bus and no watcher.
TrayHostAnswer ask_tray_host(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

// Ok when a host is registered; else a warning: the program then shows its window instead.
check::Outcome check_tray_host(const TrayHostAnswer& answer);

}  // namespace tarnwell::process
