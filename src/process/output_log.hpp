#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::process {

// Where the lines a child prints go.
struct OutputOptions {
  // The log target each line is written under, at info level.
  std::string target;
  // Put before each line in the log ("vicc[4711]: "), so that lines of several children can be
  // told apart; the process id is added once known.
  std::string label;
  // Also written, as printed, to the controller's standard error.
  bool echo = false;
  // How many of the latest lines are kept for reasons.
  std::size_t kept_lines = 20;
  // False: lines are only kept, not logged (for output that is read, not reported).
  bool logged = true;
};

// The standard output and error of one child, read as they come: split into lines, each logged
// (and echoed) at once, the latest ones kept. A line longer than `kMaxLineBytes` is cut there
// (the rest up to its line feed is dropped), so no output grows the memory or a log line without
// bound. Thread-safe: fed by the launcher thread, read by anyone.
class OutputLog {
 public:
  static constexpr std::size_t kMaxLineBytes = 2048;

  explicit OutputLog(OutputOptions options);

  // Names the child in the log's lines.
  void set_process_id(int pid);
  // Takes the next bytes of output.
  void feed(std::string_view bytes);
  // The output has ended (every writer closed it): a last line without line feed is taken.
  void finish();

  // The latest lines, oldest first, without line feeds.
  std::vector<std::string> last_lines() const;
  // Waits until `finish` or `until`; true when finished.
  bool wait_finished(std::chrono::steady_clock::time_point until) const;

 private:
  void take_line(std::string line);

  const OutputOptions options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_changed_;
  std::string label_;
  std::string partial_;
  bool cutting_ = false;
  bool finished_ = false;
  std::deque<std::string> kept_;
};

}  // namespace tarnwell::process
