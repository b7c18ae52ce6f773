/*
 * Turns the text of a call into a command name and its arguments, checking from the outside in and
 * stopping at the first fault. Whether the command exists is not checked here.
 */
#include "gateway/invocation.hpp"

#include <fmt/format.h>

namespace tarnwell::gateway {
namespace {

std::unexpected<std::string> malformed(std::string_view reason) {
  return std::unexpected(fmt::format("Malformed invoke message: {}", reason));
}

}  // namespace

std::expected<Invocation, std::string> parse_invocation(std::string_view message_json) {
  auto message = json::parse_strict(message_json, kMaxCallDepth);
  if (!message.has_value()) return malformed(message.error());
  if (!message->is_object()) return malformed(json::invalid_type(*message, "an object"));
  const auto cmd = message->find("cmd");
  if (cmd == message->end()) return malformed("missing key cmd");
  if (!cmd->is_string())
    return malformed(fmt::format("cmd: {}", json::invalid_type(*cmd, "a string")));
  const auto args = message->find("args");
  if (args == message->end()) return Invocation{cmd->get<std::string>(), json::Json::object()};
  // Only an absent `args` becomes the empty object: a present null or [] is refused, with a reason
  // that starts with "args: ".
  if (!args->is_object()) {
    return malformed(fmt::format("args: {}", json::invalid_type(*args, "an object")));
  }
  return Invocation{cmd->get<std::string>(), std::move(*args)};
}

}  // namespace tarnwell::gateway
