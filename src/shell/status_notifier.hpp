#pragma once

#include <chrono>
#include <expected>

#include "shell/tray_icon_error.hpp"

namespace tarnwell::shell {

// How long the session bus may take to say whether the desktop shows indicators.
inline constexpr std::chrono::milliseconds kHostProbeTimeout{500};

// Succeeds when the session bus has a running org.kde.StatusNotifierWatcher whose
// IsStatusNotifierHostRegistered is true, that is, when an indicator would be seen. Fails with
// `NoStatusNotifierHost` when there is no session bus, no watcher, no host, or no answer within
// `timeout`. Blocks for at most about `timeout` (connecting to the bus aside).
std::expected<void, TrayIconError> probe_status_notifier_host(
    std::chrono::milliseconds timeout = kHostProbeTimeout);

}  // namespace tarnwell::shell
