#pragma once

#include <ostream>

namespace tarnwell::app {

// The command-line argument that runs the check instead of the program.
inline constexpr const char* kCheckArgument = "--check";

// `tarnwell --check`: runs every set-up check and writes them to `out` as a table, each non-ok
// line followed by its fix, then the tools a running instance has seen. Needs no display. Reads
// the configured hosts from the running instance's API; when none runs, from the store, opened
// briefly (never created). Gives the exit status: 0 when nothing failed, 1 otherwise.
int run_check(std::ostream& out);

}  // namespace tarnwell::app
