#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tarnwell::gateway {

// How deeply a call's JSON may nest: the call, its arguments, a record among them and one level
// more. No command needs more; a deeper message is refused before it is built.
inline constexpr std::size_t kMaxCallDepth = 4;

// One call of a back-end command, as the page sends it: `{cmd, args}`.
struct Invocation {
  std::string command;
  json::Json args;  // always an object
};

// Reads the JSON text of a call, whichever way it came (the app's web view or tarnwell-dev's
// POST /invoke). `cmd` must be a string; `args` must be an object, and an absent `args` counts
// as the empty object; nothing may nest deeper than `kMaxCallDepth`. Any other message fails
// with "Malformed invoke message: " and the reason.
std::expected<Invocation, std::string> parse_invocation(std::string_view message_json);

}  // namespace tarnwell::gateway
