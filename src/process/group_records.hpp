#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/creatable_interface.hpp"

namespace tarnwell::process {

// The process groups of the emulators that run, kept in a file of the controller directory (one
// line each: interface, group id, the leader's start time in clock ticks, the boot id), so that
// the next start can end what a killed controller left of them. A group is identified by its
// id, its leader's start time and the boot: a reused process id is never signalled.
// Thread-safe. Every change rewrites the file whole (a temporary file renamed over it, mode
// 0600); a file that cannot be written loses only this safeguard, and is logged.
class GroupRecords {
 public:
  explicit GroupRecords(std::filesystem::path file);

  // Puts the group of `interface` on record, replacing an earlier one.
  void add(config::CreatableInterface interface, pid_t group, std::uint64_t start_ticks);
  // Takes the group of `interface` off the record.
  void remove(config::CreatableInterface interface);

  // Ends every process still living of the groups on record from an earlier run in this boot:
  // SIGTERM, SIGKILL after `grace`. Only processes of this user that are in such a group (or
  // descend from one) and started no earlier than its leader are signalled, each through a
  // pidfd opened and checked against its start time first. Logs what it ended at warning level
  // and empties the record. Gives the number of processes ended.
  std::size_t end_leftovers(std::chrono::milliseconds grace);

 private:
  struct Entry {
    config::CreatableInterface interface;
    pid_t group;
    std::uint64_t start_ticks;
    std::string boot;
  };
  std::vector<Entry> read() const;
  void write(const std::vector<Entry>& entries) const;

  const std::filesystem::path file_;
  const std::string boot_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace tarnwell::process
