#pragma once

#include <memory>
#include <string_view>

#include "api/shared_state.hpp"
#include "commands/state.hpp"

namespace tarnwell::app {

// The store's folder name in the controller directory.
inline constexpr std::string_view kStoreName = "store";
// The file in the controller directory that keeps the running emulators' process groups.
inline constexpr std::string_view kEmulatorGroupsName = "emulator_groups";

// Exit status of a start that finds another instance holding the store.
inline constexpr int kAlreadyRunningExitStatus = 1;

// What start-up builds before the shell takes over.
struct Backend {
  commands::State state;
  std::shared_ptr<api::SharedState> controller_state;
};

// The back end's start-up, in its fixed order: the controller directory and its certificate
// folder (refused for a home directory that is empty, relative or not UTF-8), every permission of
// other users taken away from what is in it (logged once the log is open), `logs.txt` opened
// (a regular file only), the store in `store`, then the logger on `logs.txt` (filter from
// TARNWELL_LOG, default Info, gRPC's own target Warn unless the filter names it), the one
// repository and process manager (which first ends what a killed earlier run left of its
// emulators, on record in `emulator_groups`), and the two states. Nothing is logged before the
// store is held. Every failure is fatal; a damaged store is left untouched and named, with
// `tarnwell --repair-store` as the way out.
// A store held by another process means another instance runs: that is said on standard error
// and the process ends with `kAlreadyRunningExitStatus`.
Backend start_backend();

}  // namespace tarnwell::app
