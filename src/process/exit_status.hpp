#pragma once

#include <optional>
#include <string>

namespace tarnwell::process {

// How a reaped child ended, as `waitpid` reported it.
class ExitStatus {
 public:
  explicit ExitStatus(int wait_status) : wait_status_(wait_status) {}

  // True for a normal exit with code 0.
  bool success() const;
  // The exit code of a normal exit; none when a signal ended the child.
  std::optional<int> code() const;
  // The signal that ended the child; none for a normal exit.
  std::optional<int> signal() const;
  // True when the signal that ended the child left a core dump.
  bool core_dumped() const;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;

 private:
  int wait_status_;
};

// The usual words: "exit status: 1", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
std::string to_string(const ExitStatus& status);

}  // namespace tarnwell::process
