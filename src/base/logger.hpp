#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/file.hpp"
#include "base/log_filter.hpp"

// The process-wide leveled logger. Lines go to one file only, in the form
// `[2024-05-02T09:15:27Z INFO  tarnwell] message`, continuation lines indented four blanks.
// Before `install` every record is dropped.
namespace tarnwell::logger {

// Name of the environment variable that holds the filter text.
inline constexpr const char* kFilterVariable = "TARNWELL_LOG";

// Makes `filter` and `output` the process's logger. The logger lives until the process ends; a
// later call replaces it (the earlier one is kept alive for threads still writing through it).
void install(Filter filter, filesystem::File output);

// True when a record of `level` under `target` would be written (the message pattern aside).
bool enabled(Level level, std::string_view target);

// Writes one record, if the filter lets it through, as one write under the logger's lock.
// Invalid UTF-8 in `message` is written with replacement characters.
void log(Level level, std::string_view target, std::string_view message);

// The complete line for a record, line feed included.
std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::string_view target, std::string_view message);

template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
  if (!enabled(level, target)) return;
  log(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace tarnwell::logger
