#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "config/store.hpp"

namespace tarnwell::config {

// What a repair left: where the copy of the store as it was lies, and what the repaired store
// holds when read back (entries whose value cannot be decoded are counted apart).
struct StoreRepair {
  std::filesystem::path copy;
  std::size_t configurations = 0;
  std::size_t tool_lists = 0;
  std::size_t unreadable = 0;
};

// Why a repair stopped. `copy` is where the store's copy lies (Repair, ReadBack: it is kept) or
// was to be made (Copy); empty for the others.
struct StoreRepairError {
  enum class Kind {
    Missing,   // there is no store folder: nothing was done
    Held,      // another process holds the store: nothing was done
    Lock,      // the store's lock file cannot be opened: nothing was done
    Copy,      // the copy could not be made: it was removed and the store left untouched
    Repair,    // the store's own repair failed
    ReadBack,  // the repaired store cannot be opened or read
  };
  Kind kind;
  std::string message;  // the store's or the operating system's error text
  std::filesystem::path copy;
};

// Mends a damaged store in `location.folder`: takes the store's lock (refusing while another
// process holds it), copies the folder aside to "<folder>.damaged-<now, UTC>" beside it, runs the
// store's own repair (which keeps every record it can still read, and drops the rest), then
// opens the result and counts what it holds.
std::expected<StoreRepair, StoreRepairError> repair_store(
    const StoreLocation& location, std::chrono::system_clock::time_point now);

}  // namespace tarnwell::config
