#pragma once

#include <sys/types.h>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file.hpp"
#include "process/exit_status.hpp"

namespace tarnwell::process {

// Where a child's standard streams go.
enum class Streams {
  // The controller's own standard input, output and error.
  Inherited,
  // Input from /dev/null; output and error into a pipe that `wait` reads and drops.
  Discarded,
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
};

// One child process of the controller, owned: its process id and the right to signal it and to
// reap it. Move-only; a moved-from object owns nothing. Not safe for use from several threads at
// once.
//
// Destroying an object whose child has not been reaped sends the child SIGKILL and reaps it, so
// no zombie and no process without an owner is left behind.
class ChildProcess {
 public:
  // Starts `command` in the controller's working directory, with an empty signal mask, default
  // signal dispositions and no open descriptors beyond the three standard streams. Fails with
  // the system error when the program cannot be found or executed.
  static std::expected<ChildProcess, std::error_code> spawn(const Command& command);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The child's process id (-1 once moved from).
  pid_t id() const { return pid_; }

  // Sends SIGKILL. A child that has ended but is not yet reaped is still signalled without
  // error. After the child has been reaped this does nothing and succeeds: its process id may
  // belong to another process by then.
  std::error_code kill();

  // Blocks until the child has ended, reaps it and gives its exit status; discarded output is
  // read and dropped meanwhile, so a chatty child cannot stall on a full pipe. Retries when a
  // signal interrupts the wait. Later calls give the same status without waiting.
  std::expected<ExitStatus, std::error_code> wait();

  // The exit status if the child has ended (reaping it), none while it runs; never blocks.
  std::expected<std::optional<ExitStatus>, std::error_code> try_wait();

  // `kill`, then `wait`: the first error of the two.
  std::expected<ExitStatus, std::error_code> kill_and_wait();

 private:
  ChildProcess(pid_t pid, filesystem::File output) : pid_(pid), output_(std::move(output)) {}
  // Reaps the child if it has ended; blocks until then unless `flags` holds WNOHANG. True once
  // it is reaped.
  std::expected<bool, std::error_code> reap(int flags);
  // Reads the output pipe until every writer has closed it or the child has been reaped.
  std::error_code drain_output();
  // The destructor's work: SIGKILL and reap a child that is still owned and not reaped.
  void end_if_owned() noexcept;

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  // The read end of the pipe behind discarded output and error; closed when not in use.
  filesystem::File output_;
};

}  // namespace tarnwell::process
