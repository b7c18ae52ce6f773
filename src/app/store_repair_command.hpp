#pragma once

#include <cstdio>

namespace tarnwell::app {

// The program's argument that runs `run_store_repair` in place of the application.
inline constexpr const char* kRepairStoreArgument = "--repair-store";

// `tarnwell --repair-store`: repairs the configuration store of the user's controller directory
// (see `config::repair_store`), needing no display and no log. Writes what it did (that a sound
// store was left as it is; where the untouched copy is; that an interrupted repair was started
// again) and what the store holds now to `out`, a refusal or failure with what to do to `err`.
// The exit status: 0 once repaired or found sound, 1 when nothing was repaired or it failed.
int run_store_repair(std::FILE* out, std::FILE* err);

}  // namespace tarnwell::app
