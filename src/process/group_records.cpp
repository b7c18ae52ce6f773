/*
 * Keeps a small text file of running process groups in step with a list in memory, and ends what
 * an earlier run left behind. `add` and `remove` change the list and rewrite the file from it;
 * `end_leftovers` instead reads the file, signals the matching processes through pidfds, then
 * writes the list back over it. Because `add` overwrites the file with this run's entries alone,
 * `end_leftovers` has to run before the first `add`, or the earlier entries are lost. One mutex
 * guards the list and the file; `read` and `write` take no lock and rely on the caller holding it.
 */
#include "process/group_records.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/debug_form.hpp"
#include "base/file.hpp"
#include "base/logger.hpp"
#include "process/proc_table.hpp"

namespace tarnwell::process {
namespace {

using config::CreatableInterface;
using filesystem::File;

constexpr std::string_view kTarget = "tarnwell::process::group_records";

// These words stand in the file, so `interface_of` must accept each one given here, or its entries
// are skipped on reading.
const char* word(CreatableInterface interface) {
  return interface == CreatableInterface::Webauthn ? "webauthn" : "pcsc";
}

std::optional<CreatableInterface> interface_of(const std::string& text) {
  if (text == "webauthn") return CreatableInterface::Webauthn;
  if (text == "pcsc") return CreatableInterface::Pcsc;
  return std::nullopt;
}

// A process opened as a pidfd, signalled only if it still is the one that was seen.
struct Target {
  File pidfd;
  pid_t pid;
};

std::optional<Target> open_checked(const ProcEntry& seen) {
  // On failure the system call gives -1, for instance when the process has already gone, and the
  // caller then drops that process.
  File pidfd(static_cast<int>(::syscall(SYS_pidfd_open, seen.pid, 0)));
  if (!pidfd.is_open()) return std::nullopt;
  // Read after the pidfd was opened: if the start time still matches, the pidfd is this
  // process's, whatever happens to the id later.
  auto now = read_proc_entry(seen.pid);
  if (!now || now->start_ticks != seen.start_ticks) return std::nullopt;
  return Target{std::move(pidfd), seen.pid};
}

bool ended(const Target& target) {
  // A pidfd polls readable once its process has ended, even before it is reaped; the zero timeout
  // makes this a mere look.
  pollfd entry{target.pidfd.fd(), POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

void signal_all(const std::vector<Target>& targets, int signal) {
  for (const auto& target : targets) {
    if (!ended(target)) ::syscall(SYS_pidfd_send_signal, target.pidfd.fd(), signal, nullptr, 0);
  }
}

bool all_ended(const std::vector<Target>& targets) {
  for (const auto& target : targets) {
    if (!ended(target)) return false;
  }
  return true;
}

bool wait_all_ended(const std::vector<Target>& targets, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Looked at before the clock, so targets already gone count as success even with a limit of
  // zero.
  while (!all_ended(targets)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

GroupRecords::GroupRecords(std::filesystem::path file) : file_(std::move(file)), boot_(boot_id()) {}

void GroupRecords::add(CreatableInterface interface, pid_t group, std::uint64_t start_ticks) {
  std::lock_guard guard(mutex_);
  std::erase_if(entries_, [&](const Entry& entry) { return entry.interface == interface; });
  entries_.push_back({interface, group, start_ticks, boot_});
  write(entries_);
}

void GroupRecords::remove(CreatableInterface interface) {
  std::lock_guard guard(mutex_);
  const auto removed =
      std::erase_if(entries_, [&](const Entry& entry) { return entry.interface == interface; });
  if (removed > 0) write(entries_);
}

std::vector<GroupRecords::Entry> GroupRecords::read() const {
  std::vector<Entry> entries;
  std::ifstream in(file_);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string interface;
    Entry entry{};
    // A missing or non-numeric field puts the stream in a failed state, which the check below
    // catches: "pcsc 4120" has no start time and is skipped.
    fields >> interface >> entry.group >> entry.start_ticks >> entry.boot;
    const auto parsed = interface_of(interface);
    // A damaged line names no group that could be trusted.
    if (!fields || !parsed || entry.group <= 1) continue;
    entry.interface = *parsed;
    entries.push_back(entry);
  }
  return entries;
}

void GroupRecords::write(const std::vector<Entry>& entries) const {
  std::string text;
  for (const auto& entry : entries) {
    text += fmt::format("{} {} {} {}\n", word(entry.interface), entry.group, entry.start_ticks,
                        entry.boot);
  }
  const auto temporary = file_.string() + ".new";
  File out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  std::error_code failed;
  if (!out.is_open()) {
    failed = {errno, std::system_category()};
  } else {
    // The new text goes under another name first, so a failed write leaves the old file as it was.
    failed = out.write_all(text);
    out = File();
    if (!failed && ::rename(temporary.c_str(), file_.c_str()) != 0) {
      failed = {errno, std::system_category()};
    }
  }
  if (failed) {
    logger::warn(kTarget, "Couldn't record the emulators' process groups in {}: {}", file_.string(),
                 failed.message());
  }
}

std::size_t GroupRecords::end_leftovers(std::chrono::milliseconds grace) {
  std::lock_guard guard(mutex_);
  const auto recorded = read();
  std::size_t count = 0;
  for (const auto& entry : recorded) {
    // Process ids and start ticks begin anew with each boot, so an older entry says nothing about
    // the processes of this one.
    if (entry.boot != boot_) continue;
    // Taken afresh for each entry, since ending the previous group may have lasted as long as
    // `grace` and more.
    const auto processes = all_processes();
    bool reused = false;
    for (const auto& process : processes) {
      // A living leader with another start time: the id now names someone else's group.
      if (process.pid == entry.group && process.start_ticks != entry.start_ticks) reused = true;
    }
    if (reused) continue;
    std::set<pid_t> in_group;
    for (const auto& process : processes) {
      if (process.group == entry.group) in_group.insert(process.pid);
    }
    const auto found = with_descendants(processes, std::move(in_group));
    std::vector<Target> targets;
    for (const auto& process : processes) {
      if (!found.contains(process.pid) || process.state == 'Z') continue;
      // With a leader started at tick 5000, a process from tick 4800 is passed over, as it cannot
      // descend from that leader; the leader itself, at 5000, stays in.
      if (process.owner != ::getuid() || process.start_ticks < entry.start_ticks) continue;
      if (auto target = open_checked(process)) targets.push_back(std::move(*target));
    }
    if (targets.empty()) continue;
    signal_all(targets, SIGTERM);
    if (!wait_all_ended(targets, grace)) {
      signal_all(targets, SIGKILL);
      (void)wait_all_ended(targets, std::chrono::seconds(2));
    }
    std::string pids;
    for (const auto& target : targets)
      pids += (pids.empty() ? "" : ", ") + std::to_string(target.pid);
    logger::warn(kTarget,
                 "Ended {} process(es) left of the {} emulator's process group {} by an earlier "
                 "run: {}",
                 targets.size(), debug_form::debug(entry.interface), entry.group, pids);
    count += targets.size();
  }
  std::error_code ignored;
  // Writes this run's list, which drops the earlier entries; an existing file that held only
  // damaged lines is rewritten as well.
  if (!recorded.empty() || std::filesystem::exists(file_, ignored)) write(entries_);
  return count;
}

}  // namespace tarnwell::process
