#pragma once

#include <sys/types.h>
#include <vector>

namespace tarnwell::testing {

// The processes, running or ended but not reaped, whose parent is this process. Reaps nothing.
std::vector<pid_t> child_processes();

// True when `pid` has ended but not been reaped.
bool is_zombie(pid_t pid);

}  // namespace tarnwell::testing
