/*
 * Reads process entries from /proc and works out which processes belong together. live_members
 * takes one listing from all_processes, seeds a set with the group's members and the root, lets
 * with_descendants widen it through the parent ids, and filters out what has ended. Processes come
 * and go during the reading, so an entry that cannot be read in full is left out instead of
 * failing the listing.
 */
#include "process/proc_table.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <set>
#include <sstream>
#include <string_view>

#include "base/file.hpp"

namespace tarnwell::process {
namespace {

// An unopenable file gives an empty text, and a read error ends the text early; callers notice by
// what is missing from it.
std::string read_small_file(const std::string& path) {
  filesystem::File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_open()) return {};
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The whole name must be a positive number that fits pid_t: "4711" passes, while "self", "12a" and
// "0" give none.
std::optional<pid_t> number(std::string_view name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<ProcEntry> read_proc_entry(pid_t pid) {
  const std::string directory = "/proc/" + std::to_string(pid);
  // "pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
  // stime cutime cstime priority nice threads itrealvalue starttime ..."; comm may hold blanks
  // and parentheses, so fields are counted after the last ')'.
  const std::string text = read_small_file(directory + "/stat");
  const auto end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(end_of_name + 1));
  ProcEntry entry;
  entry.pid = pid;
  rest >> entry.state >> entry.parent >> entry.group;
  std::string skipped;
  // After the name come state, parent and group, fields 3 to 5. Skipping the sixteen fields 6 to
  // 21 leaves the stream at field 22, the start time.
  for (int field = 6; field < 22 && rest; ++field) rest >> skipped;
  rest >> entry.start_ticks;
  if (!rest) return std::nullopt;
  struct stat owner {};
  // The process may have ended since its stat file was read; an entry without an owner is not
  // handed out.
  if (::stat(directory.c_str(), &owner) != 0) return std::nullopt;
  entry.owner = owner.st_uid;
  return entry;
}

std::vector<ProcEntry> all_processes() {
  std::vector<ProcEntry> entries;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator("/proc", ec)) {
    const auto pid = number(item.path().filename().native());
    if (!pid) continue;
    if (auto entry = read_proc_entry(*pid)) entries.push_back(*entry);
  }
  return entries;
}

std::set<pid_t> with_descendants(const std::vector<ProcEntry>& entries, std::set<pid_t> roots) {
  // To a fixed point: a parent may be listed after its child.
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& entry : entries) {
      if (!roots.contains(entry.pid) && roots.contains(entry.parent)) {
        roots.insert(entry.pid);
        grown = true;
      }
    }
  }
  return roots;
}

std::vector<ProcEntry> live_members(pid_t group, pid_t root) {
  const auto entries = all_processes();
  // The root is seeded by its id, so its descendants are found even when it has left the group.
  std::set<pid_t> in_group{root};
  for (const auto& entry : entries) {
    if (entry.group == group) in_group.insert(entry.pid);
  }
  const auto found = with_descendants(entries, std::move(in_group));
  std::vector<ProcEntry> members;
  for (const auto& entry : entries) {
    // Ended processes are dropped only here, so that they still serve as links while descendants
    // are searched.
    if (entry.state != 'Z' && found.contains(entry.pid)) members.push_back(entry);
  }
  return members;
}

std::string boot_id() {
  std::string id = read_small_file("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

}  // namespace tarnwell::process
