#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file.hpp"
#include "process/exit_status.hpp"
#include "process/output_log.hpp"

namespace tarnwell::process {

// Where a child's standard streams go.
enum class Streams {
  // The controller's own standard input, output and error.
  Inherited,
  // The controller's standard input; output and error line by line into the log (and the
  // controller's standard error), the latest lines kept.
  Logged,
  // Input from /dev/null; output and error line by line into the log, the latest lines kept.
  LoggedWithoutInput,
};

// A program to start.
struct Command {
  // Looked up through PATH, as the shell would.
  std::string program;
  // Passed one by one, without quoting.
  std::vector<std::string> arguments;
  // Set on top of the controller's environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> extra_environment;
  Streams streams = Streams::Inherited;
  // For the logged streams: the log target, the label and whether lines are echoed.
  OutputOptions output{};
};

// How long a process group gets between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds kEndGrace{1500};

// One child process of the controller, owned, and the process group it leads: its process id
// (also the group's id), a pidfd, and the right to signal the group and to reap the child.
// Move-only; a moved-from object owns nothing. Not safe for use from several threads at once.
//
// The child is reaped only after its whole group has ended, so the group id cannot pass to an
// unrelated process while it may still be signalled. Destroying an object whose child has not
// been reaped kills the group at once (SIGKILL) and reaps the child.
class ChildProcess {
 public:
  // Starts `command` in the controller's working directory as the leader of a process group of
  // its own, with an empty signal mask, default signal dispositions, SIGKILL when the controller
  // dies, and no open descriptors beyond the three standard streams. Fails with the system error
  // when the program cannot be found or executed.
  static std::expected<ChildProcess, std::error_code> spawn(const Command& command);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The child's process id, also its group's id (-1 once moved from).
  pid_t id() const { return pid_; }
  // A descriptor that becomes readable once the child has ended (-1 once moved from).
  int pidfd() const { return pidfd_.fd(); }
  // When it was started.
  std::chrono::steady_clock::time_point started_at() const { return started_at_; }
  // Its start time in clock ticks after boot (0 when unknown).
  std::uint64_t start_ticks() const { return start_ticks_; }
  // The lines of its logged output kept so far; empty for inherited streams.
  std::vector<std::string> last_lines() const;

  // Sends `signal` to the child's group and to the descendants that left it. After the child
  // has been reaped this does nothing and succeeds. Fails only when the child itself could not
  // be signalled.
  std::error_code signal_group(int signal);

  // Blocks until the child has ended and reaps it; the rest of its group is not waited for.
  // Gives its exit status, and waits a moment for its last output. Retries when a signal
  // interrupts the wait. Later calls give the same status without waiting.
  std::expected<ExitStatus, std::error_code> wait();

  // The exit status if the child has ended (reaping it, after ending what is left of its
  // group as `end_group` does), none while it runs; never waits for the child itself.
  std::expected<std::optional<ExitStatus>, std::error_code> try_wait();

  // Ends the whole group: SIGTERM, then after `grace` SIGKILL to whatever is left, waits until
  // nothing of it lives, and reaps the child. Gives the child's exit status. A child that ended
  // by itself is reaped all the same; the rest of its group is still ended.
  std::expected<ExitStatus, std::error_code> end_group(std::chrono::milliseconds grace = kEndGrace);

 private:
  ChildProcess(pid_t pid, filesystem::File pidfd, std::shared_ptr<OutputLog> output);
  // Reaps the child if it has ended; blocks until then unless `flags` holds WNOHANG. True once
  // it is reaped.
  std::expected<bool, std::error_code> reap(int flags);
  // Waits until nothing of the group lives, up to `until`; true when nothing does.
  bool wait_group_gone(std::chrono::steady_clock::time_point until) const;
  // The destructor's work: SIGKILL to the group and reap a child that is owned and not reaped.
  void end_if_owned() noexcept;

  pid_t pid_ = -1;
  filesystem::File pidfd_;
  std::optional<ExitStatus> status_;
  std::shared_ptr<OutputLog> output_;
  std::chrono::steady_clock::time_point started_at_{};
  std::uint64_t start_ticks_ = 0;
};

}  // namespace tarnwell::process
