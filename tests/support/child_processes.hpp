#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

namespace tarnwell::testing {

// The processes, running or ended but not reaped, whose parent is this process. Reaps nothing.
std::vector<pid_t> child_processes();

// True when `pid` has ended but not been reaped.
bool is_zombie(pid_t pid);

// True when a process `pid` exists and has not ended; any process, not only a child.
bool is_running(pid_t pid);

// Waits up to `timeout` for the child `pid` to end and reaps it: its exit status, or 128 and the
// signal's number when a signal ended it. Nothing when it still runs (it is left running).
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace tarnwell::testing
