/*
 * Builds ExitStatus from raw wait statuses and checks the words and the success flag that come
 * out.
 */
#include "process/exit_status.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace tarnwell::process {
namespace {

TEST(ExitStatus, IsWrittenInTheUsualWords) {
  struct Case {
    // In the form waitpid gives: the exit code sits above the low 8 bits, the signal within them.
    // Exit code 1 is thus 256, and SIGKILL is plain 9.
    int wait_status;
    bool success;
    const char* words;
  };
  const Case cases[] = {
      {W_EXITCODE(0, 0), true, "exit status: 0"},
      {W_EXITCODE(1, 0), false, "exit status: 1"},
      {W_EXITCODE(124, 0), false, "exit status: 124"},
      {W_EXITCODE(0, SIGKILL), false, "signal: 9 (SIGKILL)"},
      {W_EXITCODE(0, SIGTERM), false, "signal: 15 (SIGTERM)"},
      {W_EXITCODE(0, SIGSEGV) | WCOREFLAG, false, "signal: 11 (SIGSEGV) (core dumped)"},
      {W_EXITCODE(0, 40), false, "signal: 40"},
  };
  for (const auto& c : cases) {
    const ExitStatus status(c.wait_status);
    EXPECT_EQ(to_string(status), c.words);
    EXPECT_EQ(status.success(), c.success) << c.words;
  }
}

}  // namespace
}  // namespace tarnwell::process
