#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tarnwell::shell {

// One call of a back-end command, as the page posts it: `{cmd, args}`.
struct Invocation {
  std::string command;
  json::Json args;  // always an object
};

// Reads the JSON text of a posted message. `cmd` must be a string; `args` must be an object,
// and an absent `args` counts as the empty object. Any other message fails with
// "Malformed invoke message: " and the reason.
std::expected<Invocation, std::string> parse_invocation(std::string_view message_json);

}  // namespace tarnwell::shell
