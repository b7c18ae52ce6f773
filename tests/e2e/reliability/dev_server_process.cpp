/*
 * Runs tarnwell-dev as a child process that its object owns and kills. start() repeats
 * start_once() with a new port while the port turns out to be taken, up to one common deadline.
 * start_once() prepares arguments and environment, forks, and waits for the first line in the
 * child's output file. From the fork on, pid_ stands for a child still to be reaped, and -1 means
 * that there is none, so each child is waited for once.
 */
#include "dev_server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/loopback_port.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::reliability {
namespace {

std::string describe_status(int status) {
  if (WIFEXITED(status)) return fmt::format("exited with status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("ended by signal {}", WTERMSIG(status));
  return "ended";
}

}  // namespace

std::expected<DevServerProcess, std::string> DevServerProcess::start(
    const std::filesystem::path& binary, const std::filesystem::path& home,
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool port_taken = false;
    auto started = start_once(binary, home, deadline, port_taken);
    // Only a taken port is worth another try; any other failure would repeat itself and is
    // returned at once.
    if (started || !port_taken || std::chrono::steady_clock::now() > deadline) return started;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::expected<DevServerProcess, std::string> DevServerProcess::start_once(
    const std::filesystem::path& binary, const std::filesystem::path& home,
    std::chrono::steady_clock::time_point deadline, bool& port_taken) {
  // The port is only chosen here and bound later by the child, so another process can take it in
  // between.
  const std::uint16_t port = testing::free_port();
  const std::filesystem::path said = home / "dev-server-stdout.txt";
  const std::filesystem::path errors = home / "dev-server-stderr.txt";
  const std::string port_text = std::to_string(port);
  const std::string ui = (home / "ui").string();
  std::filesystem::create_directories(ui);
  // What an earlier run said must not be taken for this one's word.
  std::error_code ignored;
  std::filesystem::remove(said, ignored);

  // Everything the child needs is made before the fork: between fork and exec only system calls
  // are safe in a process with threads.
  std::vector<std::string> environment = {"HOME=" + home.string()};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (!variable.starts_with("HOME=") && !variable.starts_with("TARNWELL_LOG=")) {
      environment.emplace_back(variable);
    }
  }
  // These pointers lead into the strings of `environment`, which must not change or go away before
  // execve. The same holds for argv and its strings.
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const std::string binary_text = binary.string();
  std::vector<const char*> argv = {binary_text.c_str(), "--port", port_text.c_str(), "--ui",
                                   ui.c_str(),          nullptr};

  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected("fork failed");
  if (pid == 0) {
    const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child leaves with _exit, so that it does not run the exit handlers or flush the buffers
    // it shares by copy with the parent.
    if (out < 0 || err < 0) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(binary_text.c_str(), const_cast<char* const*>(argv.data()), envp.data());
    ::_exit(127);
  }

  // It writes one line to standard output once the port is bound.
  DevServerProcess process(pid, port);
  while (testing::read_file(said).find('\n') == std::string::npos) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // waitpid has just reaped the child and its number may be reused, so the destructor must not
      // signal it.
      process.pid_ = -1;
      const std::string said_on_error = testing::read_file(errors);
      // The exit status and both texts must match before start() tries again.
      port_taken = WIFEXITED(status) && WEXITSTATUS(status) == 101 &&
                   said_on_error.find("to port: ") != std::string::npos &&
                   said_on_error.find("AddrInUse") != std::string::npos;
      return std::unexpected(fmt::format("tarnwell-dev {}; standard error: {}",
                                         describe_status(status), said_on_error));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected(
          fmt::format("tarnwell-dev did not say that it serves in time; standard error: {}",
                      testing::read_file(errors)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return process;
}

DevServerProcess::DevServerProcess(DevServerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), port_(other.port_) {}

DevServerProcess& DevServerProcess::operator=(DevServerProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended first; overwriting its pid would leave it running with no
    // owner.
    kill();
    pid_ = std::exchange(other.pid_, -1);
    port_ = other.port_;
  }
  return *this;
}

DevServerProcess::~DevServerProcess() { kill(); }

void DevServerProcess::kill() {
  // Makes repeated calls harmless, and keeps -1 away from ::kill, where it would address every
  // process the caller may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Waits until the child is really gone, so that a caller can start the next server on the same
  // home directory right away.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace tarnwell::reliability
