#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::logger {

// Severity of a record; a lower value is more severe.
enum class Level { Error = 1, Warn, Info, Debug, Trace };

// The most verbose level a directive lets through; `Off` lets nothing through.
enum class LevelFilter { Off = 0, Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(Level level);

// Which records reach the log. Built from a filter text such as
// `tarnwell::commands=debug,hyper=off/regex`: comma-separated directives, each a level, a target
// (meaning trace for it) or `target=level`, and an optional message pattern after one "/".
// Parts that cannot be read are ignored.
class Filter {
 public:
  static Filter parse(std::string_view spec);

  // Replaces the target-less directive (from the filter text, if any) by `level`.
  void set_default(LevelFilter level);

  // Gives `target` and the targets below it `level`, unless a directive of the filter text
  // already decides for `target` (one whose target is a prefix of it).
  void set_default_for(std::string_view target, LevelFilter level);

  // True when a record of `level` under `target` passes: the directive with the longest target
  // that is a prefix of `target` decides, the target-less one when none matches.
  bool enabled(Level level, std::string_view target) const;

  // True when there is no message pattern or `message` contains a match for it.
  bool matches(std::string_view message) const;

 private:
  struct Directive {
    std::string target;
    LevelFilter level;
  };
  std::vector<Directive> directives_;  // longest target first
  LevelFilter default_ = LevelFilter::Error;
  std::optional<std::regex> pattern_;
};

}  // namespace tarnwell::logger
