/*
 * Takes a raw wait status apart with the `sys/wait.h` macros and puts the answer into words,
 * trying the exit code before the signal.
 */
#include "process/exit_status.hpp"

#include <sys/wait.h>
#include <cstring>

#include <fmt/format.h>

namespace tarnwell::process {

// An empty optional differs from 0, so a child ended by a signal counts as failed.
bool ExitStatus::success() const { return code() == 0; }

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(wait_status_)) return WEXITSTATUS(wait_status_);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(wait_status_)) return WTERMSIG(wait_status_);
  return std::nullopt;
}

bool ExitStatus::core_dumped() const {
  // The core flag means something only in the status of a child that a signal ended.
  return WIFSIGNALED(wait_status_) && WCOREDUMP(wait_status_);
}

std::string to_string(const ExitStatus& status) {
  if (auto code = status.code()) return fmt::format("exit status: {}", *code);
  if (auto signal = status.signal()) {
    std::string text = fmt::format("signal: {}", *signal);
    // Real-time and unknown signals have no abbreviation.
    if (const char* name = ::sigabbrev_np(*signal)) text += fmt::format(" (SIG{})", name);
    if (status.core_dumped()) text += " (core dumped)";
    return text;
  }
  return "unrecognised wait status";
}

}  // namespace tarnwell::process
