/*
 * Starts a program, captures its output if asked, and ends it together with its descendants. The
 * rule behind the order of steps is that the child's id stays reserved until it is reaped: signals
 * and group checks come first, `reap` last, and once `status_` is set nothing is signalled again.
 * `end_group` and the destructor both follow that path, the destructor without a polite SIGTERM. A
 * `pid_` of -1 marks an object that owns no child.
 */
#include "process/child_process.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "process/launcher.hpp"
#include "process/proc_table.hpp"

extern char** environ;

namespace tarnwell::process {
namespace {

using filesystem::File;

// How often a group being ended is looked at.
constexpr auto kGroupPoll = std::chrono::milliseconds(20);
// How long a group gets to go after SIGKILL (a process stuck in the kernel may take a moment).
constexpr auto kAfterKill = std::chrono::seconds(2);
// How long `wait` waits for the last lines of an ended child, whose descendants may hold the
// pipe open much longer.
constexpr auto kLastOutput = std::chrono::milliseconds(200);

std::error_code system_error(int value) { return {value, std::system_category()}; }

// The controller's environment with `extra` set on top.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An entry without "=" is its own name, since the search then yields the whole text.
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced =
        std::ranges::any_of(extra, [&](const auto& variable) { return variable.first == name; });
    // The old entry is dropped rather than followed by the new one, because a lookup by name
    // commonly stops at the first match.
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const Command& command) {
  const char* path = std::getenv("PATH");
  auto resolved = resolve_program(command.program, path != nullptr ? path : "/usr/bin:/bin");
  if (!resolved) return std::unexpected(resolved.error());
  LaunchSpec spec;
  spec.path = std::move(*resolved);
  // The program sees the name as the caller wrote it as its argument 0, not the resolved path.
  spec.arguments.push_back(command.program);
  spec.arguments.insert(spec.arguments.end(), command.arguments.begin(), command.arguments.end());
  spec.environment = environment_with(command.extra_environment);
  spec.empty_input = command.streams == Streams::LoggedWithoutInput;
  spec.capture_output = command.streams != Streams::Inherited;

  auto launched = launch(spec);
  if (!launched) return std::unexpected(launched.error());
  std::shared_ptr<OutputLog> output;
  // With inherited streams there is no pipe, so `output` stays null and `last_lines` returns
  // nothing.
  if (launched->output.is_open()) {
    output = std::make_shared<OutputLog>(command.output);
    output->set_process_id(launched->pid);
    pump_output(std::move(launched->output), output);
  }
  ChildProcess child(launched->pid, std::move(launched->pidfd), std::move(output));
  return child;
}

ChildProcess::ChildProcess(pid_t pid, File pidfd, std::shared_ptr<OutputLog> output)
    : pid_(pid),
      pidfd_(std::move(pidfd)),
      output_(std::move(output)),
      started_at_(std::chrono::steady_clock::now()) {
  // Read while the child is still unreaped, so the entry found under this id can only be its own.
  if (auto entry = read_proc_entry(pid)) start_ticks_ = entry->start_ticks;
}

// The source is left with -1, so its destructor does not kill the child that now belongs here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      status_(std::exchange(other.status_, std::nullopt)),
      output_(std::move(other.output_)),
      started_at_(other.started_at_),
      start_ticks_(other.start_ticks_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is killed and reaped before its fields are overwritten, so an
    // assignment can block.
    end_if_owned();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    status_ = std::exchange(other.status_, std::nullopt);
    output_ = std::move(other.output_);
    started_at_ = other.started_at_;
    start_ticks_ = other.start_ticks_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { end_if_owned(); }

// Does nothing for a moved-from or already reaped child. Otherwise it kills, gives the group up to
// two seconds to go, and then reaps, which blocks until the child itself has ended.
void ChildProcess::end_if_owned() noexcept {
  if (pid_ <= 0 || status_) return;
  (void)signal_group(SIGKILL);
  (void)wait_group_gone(std::chrono::steady_clock::now() + kAfterKill);
  (void)reap(0);
}

std::vector<std::string> ChildProcess::last_lines() const {
  if (!output_) return {};
  return output_->last_lines();
}

// Reaches members that moved to a group of their own one by one, then the child's group in a
// single call. After the child is reaped this reports success without sending anything.
std::error_code ChildProcess::signal_group(int signal) {
  if (status_) return {};
  if (pid_ <= 0) return system_error(ESRCH);
  // The group id is safe to use: the child is not reaped, so its id cannot have been reused.
  for (const auto& member : live_members(pid_, pid_)) {
    if (member.group != pid_) ::kill(member.pid, signal);
  }
  if (::kill(-pid_, signal) == 0) return {};
  // A group of one that has ended: the leader, not yet reaped, still takes the signal.
  if (::kill(pid_, signal) == 0) return {};
  return system_error(errno);
}

// Looks at least once even when `until` has already passed, so a group that is gone counts as gone
// with no waiting time left.
bool ChildProcess::wait_group_gone(std::chrono::steady_clock::time_point until) const {
  for (;;) {
    if (live_members(pid_, pid_).empty()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kGroupPoll);
  }
}

std::expected<ExitStatus, std::error_code> ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(system_error(ECHILD));
  auto reaped = reap(0);
  if (!reaped) return std::unexpected(reaped.error());
  // Reaping comes first because this wait is only for output; if it times out, the exit status is
  // still returned.
  if (output_) output_->wait_finished(std::chrono::steady_clock::now() + kLastOutput);
  return *status_;
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(system_error(ECHILD));
  pollfd entry{pidfd_.fd(), POLLIN, 0};
  // A pidfd becomes readable when its process ends, so a zero timeout tells whether the child
  // still runs without reaping it. Once it has ended, `end_group` clears what is left of its
  // descendants before the id is released.
  if (::poll(&entry, 1, 0) == 0) return std::optional<ExitStatus>();
  auto ended = end_group();
  if (!ended) return std::unexpected(ended.error());
  return std::optional<ExitStatus>(*ended);
}

std::expected<ExitStatus, std::error_code> ChildProcess::end_group(
    std::chrono::milliseconds grace) {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(system_error(ECHILD));
  if (!live_members(pid_, pid_).empty()) {
    // A grace of 0 skips SIGTERM: the check below looks once and goes straight to SIGKILL. With
    // 100 ms, SIGTERM is sent and the group is looked at about every 20 ms until it is gone or the
    // time is up.
    if (grace.count() > 0) {
      if (auto error = signal_group(SIGTERM)) return std::unexpected(error);
    }
    if (!wait_group_gone(std::chrono::steady_clock::now() + grace)) {
      if (auto error = signal_group(SIGKILL)) return std::unexpected(error);
      (void)wait_group_gone(std::chrono::steady_clock::now() + kAfterKill);
    }
  }
  return wait();
}

// The one place that sets `status_`, and so the point after which the id may belong to another
// process. With flags 0 it blocks; false is possible only with WNOHANG.
std::expected<bool, std::error_code> ChildProcess::reap(int flags) {
  int wait_status = 0;
  for (;;) {
    const pid_t result = ::waitpid(pid_, &wait_status, flags);
    if (result == pid_) {
      status_ = ExitStatus(wait_status);
      pidfd_ = File();
      return true;
    }
    if (result == 0) return false;
    // A signal caught by this thread interrupts the wait without ending it, so the call is
    // repeated.
    if (errno != EINTR) return std::unexpected(system_error(errno));
  }
}

}  // namespace tarnwell::process
