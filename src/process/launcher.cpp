/*
 * Starts child processes and reads their output on one background thread that lives as long as the
 * controller. `launch` and `pump_output` are called from other threads: they queue a task and wake
 * the thread through an eventfd, and the thread forks or registers a pipe with epoll. `launch`
 * waits for its result, so calling it on the launcher thread itself would block for ever;
 * `pump_output` returns at once. The child reports a failed start over a pipe that a successful
 * exec closes. `launch` does no PATH search, so that has to be done beforehand with
 * `resolve_program`.
 */
#include "process/launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tarnwell::process {
namespace {

using filesystem::File;

std::error_code system_error(int value) { return {value, std::system_category()}; }

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until exec; the closing null is how execve finds the end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Only async-signal-safe calls from here on: the controller has other threads, whose locks the
// child holds copies of.
[[noreturn]] void run_child(const char* path, char* const* argv, char* const* envp,
                            bool empty_input, int output_fd, int error_fd, pid_t parent) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &default_action, nullptr);
  }
  // The launcher thread blocks signals and exec keeps the mask; without this the program would
  // start deaf to SIGTERM.
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  int failure = 0;
  // The controller may have died before the signal was asked for.
  if (::getppid() != parent) ::_exit(127);
  if (empty_input) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) failure = errno;
  }
  if (failure == 0 && output_fd >= 0 &&
      (::dup2(output_fd, STDOUT_FILENO) < 0 || ::dup2(output_fd, STDERR_FILENO) < 0)) {
    failure = errno;
  }
  // Descriptors other parts of the controller opened without close-on-exec (sockets of
  // libraries, say) must not outlive it in an emulator that keeps running.
  if (failure == 0 && ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) failure = errno;
  // The range was only marked close-on-exec, so `error_fd` still works if execve fails and is
  // closed if it succeeds.
  if (failure == 0) {
    ::execve(path, argv, envp);
    failure = errno;
  }
  (void)!::write(error_fd, &failure, sizeof failure);
  ::_exit(127);
}

std::expected<Launched, std::error_code> launch_here(LaunchSpec spec) {
  // Built before the fork, because allocating memory in the child could hang on a lock that
  // another thread held.
  std::vector<char*> argv = pointers(spec.arguments);
  std::vector<char*> envp = pointers(spec.environment);
  int error_ends[2];
  if (::pipe2(error_ends, O_CLOEXEC) != 0) return std::unexpected(system_error(errno));
  File error_read(error_ends[0]);
  File error_write(error_ends[1]);
  File output_read;
  File output_write;
  if (spec.capture_output) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_error(errno));
    output_read = File(ends[0]);
    output_write = File(ends[1]);
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(system_error(errno));
  if (pid == 0) {
    run_child(spec.path.c_str(), argv.data(), envp.data(), spec.empty_input, output_write.fd(),
              error_write.fd(), parent);
  }
  // Set on both sides, so the group exists before either goes on.
  (void)::setpgid(pid, pid);
  // If the parent kept its own write ends, neither pipe would come to end of file: the read below
  // would hang after a successful exec, and the log would not finish.
  error_write = File();
  output_write = File();
  int failure = 0;
  ssize_t n;
  do {
    n = ::read(error_read.fd(), &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  // Nothing read means exec succeeded and closed the pipe. A missing script interpreter, say,
  // sends ENOENT as one whole int instead, and the child is reaped here so that no zombie stays.
  if (n == sizeof failure) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(system_error(failure));
  }
  Launched launched;
  launched.pid = pid;
  launched.pidfd = File(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!launched.pidfd.is_open()) {
    const int error = errno;
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(system_error(error));
  }
  ::fcntl(launched.pidfd.fd(), F_SETFD, FD_CLOEXEC);
  // A blocking read would stall the launcher thread, and further starts with it.
  if (output_read.is_open()) {
    ::fcntl(output_read.fd(), F_SETFL, ::fcntl(output_read.fd(), F_GETFL) | O_NONBLOCK);
  }
  launched.output = std::move(output_read);
  return launched;
}

// The thread, its task queue and the output it reads. Made at the first use and never ended.
class Launcher {
 public:
  static Launcher& instance() {
    static Launcher* launcher = new Launcher();
    return *launcher;
  }

  void post(std::function<void()> task) {
    {
      std::lock_guard guard(mutex_);
      tasks_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_.fd(), &one, sizeof one);
  }

  // Launcher thread only.
  void add_output(File output, std::shared_ptr<OutputLog> log) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = output.fd();
    if (::epoll_ctl(epoll_.fd(), EPOLL_CTL_ADD, output.fd(), &event) != 0) {
      log->finish();
      return;
    }
    const int fd = output.fd();
    outputs_.emplace(fd, Output{std::move(output), std::move(log)});
  }

 private:
  struct Output {
    File file;
    std::shared_ptr<OutputLog> log;
  };

  Launcher()
      : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_.fd();
    ::epoll_ctl(epoll_.fd(), EPOLL_CTL_ADD, wake_.fd(), &event);
    // The child's death signal is tied to the thread that forked it, not to the whole process, so
    // this thread must not end while children run. It starts last, when epoll and the eventfd are
    // set up.
    std::thread([this] { run(); }).detach();
  }

  void run() {
    // Every signal blocked here, so that a child cannot run one of the controller's handlers
    // between its fork and its exec; the process's signals go to its other threads.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    epoll_event events[16];
    for (;;) {
      const int ready = ::epoll_wait(epoll_.fd(), events, 16, -1);
      for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == wake_.fd()) {
          // Reading resets the counter; otherwise epoll would report it again at once. It comes
          // before the tasks run, so a post in the meantime wakes the loop again.
          std::uint64_t count = 0;
          (void)!::read(wake_.fd(), &count, sizeof count);
          run_tasks();
        } else {
          read_output(events[i].data.fd);
        }
      }
    }
  }

  void run_tasks() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard guard(mutex_);
      // Taken out under the lock but run without it, so `post` does not wait for a slow start and
      // a task may itself post.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

  void read_output(int fd) {
    auto found = outputs_.find(fd);
    if (found == outputs_.end()) return;
    char buffer[16384];
    // A bounded amount per wake, so that one chatty child cannot starve starts and the others.
    for (int round = 0; round < 4; ++round) {
      // Four rounds of 16384 bytes make at most 65536 per wake; level-triggered epoll reports
      // again what is left. Zero means that every copy of the write end is closed, so a descendant
      // still holding one keeps the log open.
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        found->second.log->feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && (errno == EINTR)) continue;
      if (n < 0 && errno == EAGAIN) return;
      ::epoll_ctl(epoll_.fd(), EPOLL_CTL_DEL, fd, nullptr);
      found->second.log->finish();
      outputs_.erase(found);
      return;
    }
  }

  File epoll_;
  File wake_;
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  std::unordered_map<int, Output> outputs_;
};

}  // namespace

std::expected<Launched, std::error_code> launch(const LaunchSpec& spec) {
  // `std::function` needs a copyable callable and a promise can only be moved, so a shared pointer
  // holds it.
  auto outcome = std::make_shared<std::promise<std::expected<Launched, std::error_code>>>();
  auto future = outcome->get_future();
  Launcher::instance().post([outcome, spec] { outcome->set_value(launch_here(spec)); });
  return future.get();
}

void pump_output(File output, std::shared_ptr<OutputLog> log) {
  auto file = std::make_shared<File>(std::move(output));
  Launcher::instance().post([file, log = std::move(log)]() mutable {
    Launcher::instance().add_output(std::move(*file), std::move(log));
  });
}

std::expected<std::string, std::error_code> resolve_program(const std::string& program,
                                                            std::string_view path) {
  if (program.find('/') != std::string::npos) return program;
  // A regular file found without execute permission changes the error to EACCES, but the search
  // goes on.
  int error = ENOENT;
  while (true) {
    const std::size_t colon = path.find(':');
    const std::string_view directory = path.substr(0, colon);
    // An empty PATH entry stands for the working directory: in "/bin::/opt" the second round tries
    // the bare name.
    std::string candidate = directory.empty() ? program : std::string(directory) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return std::unexpected(system_error(error));
}

}  // namespace tarnwell::process
