#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "config/store.hpp"

namespace tarnwell::config {

// What a repair did. `copy` is the untouched copy of the store as it was (empty when the store
// was sound); the counts are what the store holds now (entries whose value cannot be decoded are
// counted apart).
struct StoreRepair {
  bool sound = false;    // the store passed every check: nothing was changed
  bool resumed = false;  // an interrupted repair was found and started again from `copy`
  std::filesystem::path copy;
  std::size_t configurations = 0;
  std::size_t tool_lists = 0;
  std::size_t unreadable = 0;
};

// Why a repair stopped. `copy` is where the untouched copy lies (kept), or empty when none was
// made. In every case the store is as it was before the run, or already the repaired one.
struct StoreRepairError {
  enum class Kind {
    Missing,   // there is no store folder: nothing was done
    Held,      // another process holds the store: nothing was done
    Lock,      // the store's lock file cannot be opened: nothing was done
    Copy,      // the untouched copy could not be made: nothing was left behind
    Repair,    // the store's own repair, or a file operation around it, failed
    ReadBack,  // the repaired copy cannot be opened or read: the store was not replaced
  };
  Kind kind;
  std::string message;  // the store's or the operating system's error text
  std::filesystem::path copy;
};

// The steps of a repair, in order, as `repair_store` reports them before it starts each.
enum class RepairStep {
  CopyingStore,        // the store to "<copy>.partial", flushed, then renamed to the copy
  CheckingCopy,        // a scratch copy of the copy, opened and read with every check
  CopyingWorkingCopy,  // the copy again, to the working copy that is repaired
  Repairing,           // the store's own repair of the working copy
  ReadingBack,         // the repaired working copy opened and read
  Replacing,           // the working copy and the store exchanged, by renames
  CleaningUp,          // what is left of the replaced store and of the run removed
};

// Mends a damaged store in `location.folder` so that no interruption can lose a record: takes
// the store's lock (refusing while another process holds it); makes a complete copy of the store
// beside it, "<folder>.damaged-<now, UTC>" (written under a temporary name, flushed, renamed, so
// that a copy of that name is always whole), and notes it in "<folder>.repair"; checks a scratch
// copy of it (a store that passes every check is left as it is, the copies removed); repairs a
// second copy, "<folder>.repairing", with the store's own repair (which keeps every record it can
// still read and drops the rest); and only once that repair was read back puts it in place of
// the store by renames. Until then the store is untouched. A later run that finds the note of an
// interrupted repair removes its leftovers and starts again from the untouched copy the note
// names (`resumed`); one interrupted while replacing finishes that. `on_step` is called before
// each step.
std::expected<StoreRepair, StoreRepairError> repair_store(
    const StoreLocation& location, std::chrono::system_clock::time_point now,
    const std::function<void(RepairStep)>& on_step = {});

}  // namespace tarnwell::config
