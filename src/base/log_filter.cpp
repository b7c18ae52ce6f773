/*
 * Decides which log records pass, by level and target and by a search in the message. Parsing
 * turns the filter text into a default level, a list of directives and an optional regex. The list
 * stays ordered from the longest target to the shortest, and enabled depends on that order because
 * it stops at the first match. Level and message are tested by separate calls, so a caller that
 * wants the whole filter applied needs both.
 */
#include "base/log_filter.hpp"

#include <algorithm>
#include <cctype>
#include <ranges>

#include "base/ascii.hpp"

namespace tarnwell::logger {
namespace {

// The casts are needed because std::isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// An unknown word must give nothing rather than some default level: parse uses that to tell a bare
// target from a bare level.
std::optional<LevelFilter> parse_level(std::string_view text) {
  using text::ascii_equals_ignoring_case;
  if (ascii_equals_ignoring_case(text, "off")) return LevelFilter::Off;
  if (ascii_equals_ignoring_case(text, "error")) return LevelFilter::Error;
  if (ascii_equals_ignoring_case(text, "warn")) return LevelFilter::Warn;
  if (ascii_equals_ignoring_case(text, "info")) return LevelFilter::Info;
  if (ascii_equals_ignoring_case(text, "debug")) return LevelFilter::Debug;
  if (ascii_equals_ignoring_case(text, "trace")) return LevelFilter::Trace;
  return std::nullopt;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  // Reached only by a value outside the enumerators.
  return "TRACE";
}

Filter Filter::parse(std::string_view spec) {
  Filter filter;
  const auto slash = spec.find('/');
  // Without a slash the position is npos, and substr then takes the whole text.
  const std::string_view mods = spec.substr(0, slash);
  if (slash != std::string_view::npos) {
    const std::string_view pattern = spec.substr(slash + 1);
    if (pattern.find('/') != std::string_view::npos) return filter;  // unreadable as a whole
    try {
      filter.pattern_.emplace(std::string(pattern), std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      // An unreadable pattern is dropped; the directives still apply.
    }
  }
  for (auto part_range : mods | std::views::split(',')) {
    const std::string_view part = trim(std::string_view(part_range.begin(), part_range.end()));
    if (part.empty()) continue;
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(part)) {
        filter.default_ = *level;
      } else {
        // A bare word that is no level becomes a target at full verbosity: `warn,hyper` sets the
        // default to Warn and adds `hyper` at Trace.
        filter.directives_.push_back({std::string(part), LevelFilter::Trace});
      }
      continue;
    }
    const std::string_view target = part.substr(0, eq);
    const std::string_view level_text = part.substr(eq + 1);
    if (level_text.find('=') != std::string_view::npos) continue;
    const auto level = parse_level(level_text);
    if (!level) continue;
    // `=debug` has an empty target and sets the default, just as a bare `debug` does.
    if (target.empty()) {
      filter.default_ = *level;
    } else {
      filter.directives_.push_back({std::string(target), *level});
    }
  }
  // Later directives for the same target win, as they would when read in order.
  std::ranges::reverse(filter.directives_);
  // The sort must be stable to keep the reversed order among equal lengths: `a=info,a=debug` ends
  // up with debug in front, where enabled finds it first.
  std::ranges::stable_sort(filter.directives_, [](const Directive& a, const Directive& b) {
    return a.target.size() > b.target.size();
  });
  return filter;
}

void Filter::set_default(LevelFilter level) { default_ = level; }

// Directives added by earlier calls count too: once `a` is in the list, a call for `a::b` changes
// nothing, so narrower targets have to be set first.
void Filter::set_default_for(std::string_view target, LevelFilter level) {
  if (std::ranges::any_of(directives_,
                          [&](const Directive& d) { return target.starts_with(d.target); })) {
    return;
  }
  // Before the first shorter target, so that the longest matching target still comes first.
  const auto at = std::ranges::find_if(
      directives_, [&](const Directive& d) { return d.target.size() < target.size(); });
  directives_.insert(at, {std::string(target), level});
}

bool Filter::enabled(Level level, std::string_view target) const {
  LevelFilter allowed = default_;
  for (const auto& d : directives_) {
    // This is a plain text prefix with no regard to `::`, so a directive for `hyper` also covers
    // `hyperlink`.
    if (target.starts_with(d.target)) {
      allowed = d.level;
      break;
    }
  }
  // Both enums number their levels alike, with Off as 0 below Error: when Info (3) is allowed,
  // Warn (2) passes and Debug (4) does not.
  return static_cast<int>(level) <= static_cast<int>(allowed);
}

bool Filter::matches(std::string_view message) const {
  if (!pattern_) return true;
  return std::regex_search(message.begin(), message.end(), *pattern_);
}

}  // namespace tarnwell::logger
