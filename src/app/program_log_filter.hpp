#pragma once

#include <string_view>

#include "base/log_filter.hpp"

namespace tarnwell::app {

// The program's log filter for the text `spec` (as in TARNWELL_LOG): what `spec` names, and
// otherwise info and above, except gRPC's own notes, which only a target named in `spec` brings
// below warning.
logger::Filter program_log_filter(std::string_view spec);

}  // namespace tarnwell::app
