#include "process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace tarnwell::process {
namespace {

using filesystem::File;

// How long a drain waits for output before it checks whether the child has ended.
constexpr int kDrainPollMilliseconds = 50;

std::error_code system_error(int value) { return {value, std::system_category()}; }

// Owns one posix_spawn object: initialised on construction, destroyed with the owner when the
// initialisation succeeded.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { error_ = Init(&object_); }
  ~SpawnObject() {
    if (error_ == 0) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  int init_error() const { return error_; }
  T* get() { return &object_; }

 private:
  T object_;
  int error_;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                ::posix_spawn_file_actions_destroy>;
using Attributes =
    SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// The controller's environment with `extra` set on top.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced =
        std::ranges::any_of(extra, [&](const auto& variable) { return variable.first == name; });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Signals blocked or ignored in a controller thread must not carry over into the child.
int set_default_signals(posix_spawnattr_t* attributes) {
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  if (int rc =
          ::posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
    return rc;
  if (int rc = ::posix_spawnattr_setsigmask(attributes, &empty)) return rc;
  return ::posix_spawnattr_setsigdefault(attributes, &all);
}

// Standard input from /dev/null, output and error into `write_end`.
int discard_streams(posix_spawn_file_actions_t* actions, int write_end) {
  if (int rc = ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
    return rc;
  if (int rc = ::posix_spawn_file_actions_adddup2(actions, write_end, STDOUT_FILENO)) return rc;
  return ::posix_spawn_file_actions_adddup2(actions, write_end, STDERR_FILENO);
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const Command& command) {
  std::vector<std::string> arguments{command.program};
  arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
  std::vector<std::string> environment = environment_with(command.extra_environment);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);

  FileActions actions;
  Attributes attributes;
  if (actions.init_error()) return std::unexpected(system_error(actions.init_error()));
  if (attributes.init_error()) return std::unexpected(system_error(attributes.init_error()));
  if (int rc = set_default_signals(attributes.get())) return std::unexpected(system_error(rc));

  File read_end;
  File write_end;
  if (command.streams == Streams::Discarded) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_error(errno));
    read_end = File(ends[0]);
    write_end = File(ends[1]);
    if (int rc = discard_streams(actions.get(), write_end.fd())) {
      return std::unexpected(system_error(rc));
    }
  }
  // Descriptors that other parts of the controller opened without close-on-exec (sockets of
  // libraries, say) must not outlive the controller in an emulator that keeps running.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1)) {
    return std::unexpected(system_error(rc));
  }

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, command.program.c_str(), actions.get(), attributes.get(),
                                argv.data(), envp.data());
  if (rc != 0) return std::unexpected(system_error(rc));
  return ChildProcess(pid, std::move(read_end));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      output_(std::move(other.output_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    end_if_owned();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    output_ = std::move(other.output_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { end_if_owned(); }

void ChildProcess::end_if_owned() noexcept {
  if (pid_ <= 0 || status_) return;
  // Without the signal a blocking wait could last for ever; then only take a zombie.
  const bool signalled = ::kill(pid_, SIGKILL) == 0;
  (void)reap(signalled ? 0 : WNOHANG);
}

std::error_code ChildProcess::kill() {
  if (status_) return {};
  if (pid_ <= 0) return system_error(ESRCH);
  if (::kill(pid_, SIGKILL) != 0) return system_error(errno);
  return {};
}

std::expected<ExitStatus, std::error_code> ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(system_error(ECHILD));
  if (output_.is_open()) {
    if (auto error = drain_output()) return std::unexpected(error);
    if (status_) return *status_;
  }
  auto reaped = reap(0);
  if (!reaped) return std::unexpected(reaped.error());
  return *status_;
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(system_error(ECHILD));
  auto reaped = reap(WNOHANG);
  if (!reaped) return std::unexpected(reaped.error());
  return status_;
}

std::expected<ExitStatus, std::error_code> ChildProcess::kill_and_wait() {
  if (auto error = kill()) return std::unexpected(error);
  return wait();
}

std::expected<bool, std::error_code> ChildProcess::reap(int flags) {
  int wait_status = 0;
  for (;;) {
    const pid_t result = ::waitpid(pid_, &wait_status, flags);
    if (result == pid_) {
      status_ = ExitStatus(wait_status);
      output_ = File();
      return true;
    }
    if (result == 0) return false;
    if (errno != EINTR) return std::unexpected(system_error(errno));
  }
}

std::error_code ChildProcess::drain_output() {
  char buffer[4096];
  for (;;) {
    pollfd entry{output_.fd(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, kDrainPollMilliseconds);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      const ssize_t n = ::read(output_.fd(), buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    }
    // A descendant of the child may hold the pipe open long after the child itself has ended.
    auto reaped = reap(WNOHANG);
    if (!reaped) return reaped.error();
    if (*reaped) return {};
  }
  // Closing the read end lets a writer still at work end on a broken pipe instead of blocking.
  output_ = File();
  return {};
}

}  // namespace tarnwell::process
