#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace tarnwell::bench {

// A process's memory in MB, from its smaps_rollup.
struct Memory {
  double rss_mb = 0;  // shared pages counted in full by every process
  double pss_mb = 0;  // shared pages split between their users
};

// The memory of `pid`; zeros when it cannot be read (the process has ended).
inline Memory memory_of(pid_t pid) {
  Memory memory;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string key; rollup >> key;) {
    double kb = 0;
    if (key == "Rss:" && rollup >> kb) memory.rss_mb = kb / 1024;
    if (key == "Pss:" && rollup >> kb) memory.pss_mb = kb / 1024;
  }
  return memory;
}

}  // namespace tarnwell::bench
