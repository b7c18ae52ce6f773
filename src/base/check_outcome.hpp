#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace tarnwell::check {

// How one set-up check came out.
enum class Status { Ok, Warning, Failed };

// The outcome of one set-up check: what was checked, how it came out, what was found, and for
// anything but Ok the one command or step that fixes it.
struct Outcome {
  // Short name of what was checked ("softfido on PATH").
  std::string name;
  Status status = Status::Ok;
  // What was found ("/usr/bin/softfido", "not found on PATH").
  std::string detail;
  // Empty for Ok.
  std::string fix;
  // The interfaces whose prerequisite this is ("webauthn", "pcsc", "cryptoki"); empty for none.
  std::vector<std::string> interfaces;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// "ok", "warning" or "failed".
inline std::string_view name(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::Warning:
      return "warning";
    case Status::Failed:
      return "failed";
  }
  return "failed";
}

// `{"name","status","detail","fix","interfaces"}`.
inline json::Json to_json(const Outcome& outcome) {
  return json::Json{{"name", outcome.name},
                    {"status", std::string(name(outcome.status))},
                    {"detail", outcome.detail},
                    {"fix", outcome.fix},
                    {"interfaces", outcome.interfaces}};
}

// True when any outcome is Failed.
inline bool any_failed(const std::vector<Outcome>& outcomes) {
  for (const auto& outcome : outcomes) {
    if (outcome.status == Status::Failed) return true;
  }
  return false;
}

}  // namespace tarnwell::check
