#pragma once

#include <ostream>

#include "commands/setup_status.hpp"

namespace tarnwell::app {

// The command-line argument that runs the check instead of the program.
inline constexpr const char* kCheckArgument = "--check";

// `tarnwell --check`: runs every set-up check and writes them to `out` as a table, each non-ok
// line followed by its fix, then the tools a running instance has seen. Needs no display. Reads
// the configured hosts from the running instance's API; when none runs, from the store, opened
// briefly (never created). Gives the exit status: 0 when nothing failed, 1 otherwise.
// The machine's programs, files, user, sudo and tray come from `machine`.
int run_check(std::ostream& out, const commands::MachineSources& machine = {});

}  // namespace tarnwell::app
