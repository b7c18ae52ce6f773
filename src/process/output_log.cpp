/*
 * Turns the raw bytes of a child's output into finished lines, whatever chunks they arrive in. An
 * unfinished line waits in partial_ across calls of feed; completed ones go to take_line, which
 * masks control characters, keeps the line and logs it. finish flushes what is left and wakes the
 * callers blocked in wait_finished. mutex_ guards the changing fields and is not held while
 * writing to standard error or the log.
 */
#include "process/output_log.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "base/logger.hpp"

namespace tarnwell::process {

OutputLog::OutputLog(OutputOptions options) : options_(std::move(options)) {
  label_ = options_.label;
}

void OutputLog::set_process_id(int pid) {
  std::lock_guard guard(mutex_);
  label_ = fmt::format("{}[{}]", options_.label, pid);
}

void OutputLog::feed(std::string_view bytes) {
  // Echoed as printed, before anything is cut: the terminal shows what the child wrote.
  if (options_.echo) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  std::vector<std::string> lines;
  {
    std::lock_guard guard(mutex_);
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      if (!cutting_) {
        // partial_ never grows past kMaxLineBytes, so this cannot wrap below zero. With 2040 bytes
        // held and a piece of 20, 8 are added and cutting_ drops the rest, in later calls too,
        // until a line feed.
        const std::size_t room = kMaxLineBytes - partial_.size();
        partial_.append(piece.substr(0, room));
        if (piece.size() > room) cutting_ = true;
      }
      if (end == std::string_view::npos) break;
      lines.push_back(std::exchange(partial_, {}));
      cutting_ = false;
      bytes.remove_prefix(end + 1);
    }
  }
  // Done after the lock is released, because take_line locks the same mutex itself.
  for (auto& line : lines) take_line(std::move(line));
}

void OutputLog::finish() {
  std::string last;
  {
    std::lock_guard guard(mutex_);
    if (finished_) return;
    last = std::exchange(partial_, {});
  }
  if (!last.empty()) take_line(std::move(last));
  std::lock_guard guard(mutex_);
  // Set only after the last line has been kept, so a caller woken from wait_finished finds it in
  // last_lines.
  finished_ = true;
  finished_changed_.notify_all();
}

void OutputLog::take_line(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Control characters (colour sequences, stray NULs) would garble the log's line form.
  for (char& c : line) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f') c = '?';
  }
  std::string label;
  {
    std::lock_guard guard(mutex_);
    label = label_;
    kept_.push_back(line);
    while (kept_.size() > options_.kept_lines) kept_.pop_front();
  }
  if (options_.logged) logger::info(options_.target, "{}: {}", label, line);
}

std::vector<std::string> OutputLog::last_lines() const {
  std::lock_guard guard(mutex_);
  return {kept_.begin(), kept_.end()};
}

bool OutputLog::wait_finished(std::chrono::steady_clock::time_point until) const {
  std::unique_lock lock(mutex_);
  return finished_changed_.wait_until(lock, until, [&] { return finished_; });
}

}  // namespace tarnwell::process
