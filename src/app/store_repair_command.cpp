/*
 * Runs the store repair from the command line and puts its result into words. Refusals go to `err`
 * with status 1; a sound or repaired store is described on `out` with status 0. The repair itself
 * happens in one call, and what follows only reads its result.
 */
#include "app/store_repair_command.hpp"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "app/startup.hpp"
#include "base/debug_form.hpp"
#include "base/filesystem.hpp"
#include "config/store_repair.hpp"

namespace tarnwell::app {
namespace {

// Each kind tells the user what state the store is in and, where there is one, the next step. The
// copy's path appears only for the kinds that concern a copy: Copy, Repair and ReadBack.
std::string refusal(const config::StoreRepairError& e, const std::string& folder) {
  using Kind = config::StoreRepairError::Kind;
  switch (e.kind) {
    case Kind::Missing:
      return fmt::format("There is no configuration store in {}; nothing was repaired.", folder);
    case Kind::Held:
      return fmt::format(
          "The configuration store in {} is in use by a running Tarnwell; nothing was repaired. "
          "Quit it (\"Quit\" in its tray menu) and run `tarnwell --repair-store` again: {}",
          folder, e.message);
    case Kind::Lock:
      return fmt::format(
          "Could not lock the configuration store in {}, so nothing was repaired; check that the "
          "folder belongs to you: {}",
          folder, e.message);
    case Kind::Copy:
      return fmt::format(
          "Could not copy the configuration store in {} to {}, so it was left as it is; make room "
          "on the disk and run `tarnwell --repair-store` again: {}",
          folder, e.copy.string(), e.message);
    case Kind::Repair:
      return fmt::format(
          "Could not repair the configuration store in {}; it is as it was, or already "
          "repaired, and a copy of it as it was is kept in {}. Run `tarnwell --repair-store` "
          "again to go on: {}",
          folder, e.copy.string(), e.message);
    case Kind::ReadBack:
      return fmt::format(
          "Repaired a copy of the configuration store in {}, but the copy cannot be read, so the "
          "store was left as it is; a copy of it as it was is kept in {}: {}",
          folder, e.copy.string(), e.message);
  }
  // The switch has no default, so compilers can warn when a new kind lacks a case; a value outside
  // the listed kinds falls through to the bare message.
  return e.message;
}

}  // namespace

int run_store_repair(std::FILE* out, std::FILE* err) {
  const filesystem::FileSystem fs;
  auto controller_directory = fs.get_controller_directory();
  if (!controller_directory) {
    fmt::print(err, "Couldn't get DB path: {}\n", debug_form::debug(controller_directory.error()));
    return 1;
  }
  // The same folder that start-up opens and `--check` reads, so all three speak of one store.
  const auto folder = *controller_directory / kStoreName;
  auto repaired = config::repair_store({folder, nullptr}, std::chrono::system_clock::now());
  if (!repaired) {
    fmt::print(err, "{}\n", refusal(repaired.error(), folder.string()));
    return 1;
  }
  // Tested first because a sound store is left unchanged: the lines below, about a copy and a
  // repaired store, would be untrue of it.
  if (repaired->sound) {
    fmt::print(out, "The configuration store in {} is sound; nothing was changed.\n",
               folder.string());
    return 0;
  }
  // A resumed repair starts from the copy that the earlier run made, so the message must not claim
  // that a new one was taken.
  if (repaired->resumed) {
    fmt::print(out,
               "An earlier repair of the configuration store in {} was cut short; it was "
               "started again from the untouched copy in {}.\n",
               folder.string(), repaired->copy.string());
  } else {
    fmt::print(out, "Copied the configuration store in {} to {} before repairing it.\n",
               folder.string(), repaired->copy.string());
  }
  // One sentence written in up to three pieces. With 3 configurations, 2 tool lists and 4
  // unreadable entries it reads "The repaired store holds 3 configurations and 2 tool lists, and 4
  // entries that cannot be read."; with none unreadable the middle piece is left out.
  fmt::print(out, "The repaired store holds {} configurations and {} tool lists",
             repaired->configurations, repaired->tool_lists);
  if (repaired->unreadable > 0) {
    fmt::print(out, ", and {} entries that cannot be read", repaired->unreadable);
  }
  fmt::print(out, ".\n");
  // Unreadable entries do not change the status: the repair still counts as done.
  return 0;
}

}  // namespace tarnwell::app
