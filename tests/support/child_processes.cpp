/*
 * Reads process states from /proc, so looking at a process does not reap it, and reaps a child
 * only in the timed wait. A process can vanish between being listed and being read; its missing
 * stat then counts as no process at all.
 */
#include "support/child_processes.hpp"

#include <sys/wait.h>
#include <unistd.h>
#include <charconv>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

struct Stat {
  char state = '?';
  pid_t parent = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ..."; the command name may hold blanks and ")".
std::optional<Stat> read_stat(pid_t pid) {
  const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
  // Searching from the end copes with a name that holds parentheses: in "7 (a) b) S 1" the rest is
  // " S 1", giving state S and parent 1.
  const auto end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(end_of_name + 1));
  Stat stat;
  rest >> stat.state >> stat.parent;
  if (!rest) return std::nullopt;
  return stat;
}

}  // namespace

std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Skips entries that are not entirely a number, such as "self" or "meminfo".
    if (error != std::errc() || end != name.data() + name.size()) continue;
    if (auto stat = read_stat(pid); stat && stat->parent == ::getpid()) children.push_back(pid);
  }
  return children;
}

bool is_zombie(pid_t pid) {
  auto stat = read_stat(pid);
  return stat && stat->state == 'Z';
}

bool is_running(pid_t pid) {
  auto stat = read_stat(pid);
  return stat && stat->state != 'Z';
}

std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // A child killed by signal 9 gives 128 + 9 = 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Checked after the attempt, so a zero timeout still reaps a child that has already ended.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tarnwell::testing
