/*
 * Runs the tarnwell binary as a child process with its two output streams sent to files in the
 * temporary folder, where tests can read them even while it runs. The constructor settles
 * environment and arguments before it forks; waiting stores the exit status once there is one.
 * That stored status also tells the destructor whether the child still has to be killed and
 * reaped. Process id and counter in the file names keep simultaneous runs apart.
 */
#include "app/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "support/child_processes.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {

Program::Program(const std::filesystem::path& home, ProgramOptions options) {
  const std::string stem = std::to_string(::getpid()) + "-" + std::to_string(counter_++);
  output_path_ = std::filesystem::temp_directory_path() / ("tarnwell-stdout-" + stem);
  error_path_ = std::filesystem::temp_directory_path() / ("tarnwell-stderr-" + stem);
  auto& environment = options.environment;
  // try_emplace leaves an entry given by the test alone, so these two are only defaults.
  environment.try_emplace("HOME", home.empty() ? std::nullopt : std::optional(home.string()));
  environment.try_emplace("TARNWELL_LOG", std::nullopt);
  // Made before the fork: the child of a process with threads may only make system calls.
  std::vector<char*> argv = {const_cast<char*>(TARNWELL_BINARY)};
  // The pointers lead into options, which is held by value and outlives the fork.
  for (auto& argument : options.arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    for (const auto& [name, value] : environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ::umask(options.umask);
    ::dup2(::open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
    ::dup2(::open(error_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    ::execv(TARNWELL_BINARY, argv.data());
    ::_exit(127);
  }
}

Program::~Program() {
  // A reaped child's pid may already belong to another process, so it must not be signalled.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove(output_path_);
  std::filesystem::remove(error_path_);
}

std::optional<int> Program::wait(std::chrono::milliseconds timeout) {
  // After a timeout the status stays empty and a later call waits again.
  if (!status_) status_ = wait_for_exit(pid_, timeout);
  return status_;
}

std::string Program::standard_output() const { return read_file(output_path_); }
std::string Program::standard_error() const { return read_file(error_path_); }

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tried before the deadline is looked at, so even a zero timeout gives it one
  // chance.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tarnwell::testing
