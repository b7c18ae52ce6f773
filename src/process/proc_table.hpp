#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What /proc says about the system's processes, read fresh on every call.
namespace tarnwell::process {

// One process as /proc/<pid>/stat and the owner of /proc/<pid> show it.
struct ProcEntry {
  pid_t pid = 0;
  // R, S, D, Z, T, ...; 'Z' for one that has ended and awaits its parent.
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
  // Clock ticks after boot at which it started: with the boot id, it tells a process from a
  // later one that got the same id.
  std::uint64_t start_ticks = 0;
  uid_t owner = 0;
};

// The entry of `pid`; none when it does not exist (or ended while being read).
std::optional<ProcEntry> read_proc_entry(pid_t pid);

// Every process visible in /proc, in no particular order.
std::vector<ProcEntry> all_processes();

// `roots` and every process of `entries` that descends from one of them through its parents.
std::set<pid_t> with_descendants(const std::vector<ProcEntry>& entries, std::set<pid_t> roots);

// The processes that have not ended (state other than 'Z') and are in process group `group`, or
// descend from such a process or from `root` through their parents. Those that left the group
// (a `timeout` or `setsid` below the emulator) are found while their parents live.
std::vector<ProcEntry> live_members(pid_t group, pid_t root);

// This boot's id (/proc/sys/kernel/random/boot_id), empty when unreadable.
std::string boot_id();

}  // namespace tarnwell::process
