// Runs a command in a network namespace of its own, with only its loopback interface, up, and
// with an XDG_RUNTIME_DIR of its own (removed afterwards), so that the servers of tests run side
// by side (the product's fixed port 11115 included) never meet, whatever else runs on the
// machine. Where the system gives no namespace (no privilege for it), says so and runs the
// command in the shared one. Ends as the command ended.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/own_network.hpp"

namespace {

volatile pid_t command = 0;

// A test run that is cut short ends the command as well.
void pass_on(int signal) {
  if (command > 0) ::kill(command, signal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  if (const auto entered = tarnwell::testing::enter_own_network(); !entered.has_value()) {
    std::fprintf(stderr, "%s: %s; using the shared network\n", argv[0], entered.error().c_str());
  }

  std::string runtime = (std::filesystem::temp_directory_path() / "tarnwell-run-XXXXXX").string();
  if (::mkdtemp(runtime.data()) == nullptr) {
    std::fprintf(stderr, "%s: cannot make a runtime folder: %s\n", argv[0], std::strerror(errno));
    return 1;
  }
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1], std::strerror(errno));
    ::_exit(127);
  }
  command = child;
  for (const int ending : {SIGINT, SIGTERM, SIGHUP}) std::signal(ending, pass_on);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(runtime, ignored);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
