/*
 * Keeps the process's current logger behind an atomic pointer and writes records through it. A
 * call to log loads the pointer once, applies the level and pattern tests, builds the line and
 * writes it under that logger's mutex. The filter is read without the mutex, which works because
 * nothing changes it after install.
 */
#include "base/logger.hpp"

#include <atomic>
#include <ctime>
#include <mutex>

#include "base/utf8.hpp"

namespace tarnwell::logger {
namespace {

struct Logger {
  Filter filter;
  filesystem::File output;
  std::mutex lock;
};

std::atomic<Logger*> current{nullptr};

}  // namespace

void install(Filter filter, filesystem::File output) {
  // Never freed: a thread may still be writing through the earlier logger.
  auto* logger = new Logger{std::move(filter), std::move(output), {}};
  // The release store pairs with the acquire loads in enabled and log: a thread that sees the
  // pointer also sees the finished Logger.
  current.store(logger, std::memory_order_release);
}

bool enabled(Level level, std::string_view target) {
  const Logger* logger = current.load(std::memory_order_acquire);
  return logger != nullptr && logger->filter.enabled(level, target);
}

std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::string_view target, std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

  std::string line = fmt::format("[{} {:<5}", stamp, level_name(level));
  if (!target.empty()) {
    line.push_back(' ');
    line.append(text::to_valid_utf8_lossy(target));
  }
  line.append("] ");
  // Indenting after each line feed keeps a later line of the message from looking like a new
  // record.
  for (char c : text::to_valid_utf8_lossy(message)) {
    line.push_back(c);
    if (c == '\n') line.append("    ");
  }
  line.push_back('\n');
  return line;
}

void log(Level level, std::string_view target, std::string_view message) {
  Logger* logger = current.load(std::memory_order_acquire);
  if (logger == nullptr || !logger->filter.enabled(level, target)) return;
  if (!logger->filter.matches(message)) return;
  const std::string line = format_line(std::chrono::system_clock::now(), level, target, message);
  // The line is already built, so threads wait for each other only during the write.
  std::lock_guard guard(logger->lock);
  // A failed write loses the record; nobody is told.
  (void)logger->output.write_all(line);
}

}  // namespace tarnwell::logger
