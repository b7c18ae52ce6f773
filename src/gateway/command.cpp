/*
 * Words the error texts that calls are answered with; for an absent key `decode` nests the
 * `missing_key` text inside `invalid_args`, so that answer names the command and the key twice.
 */
#include "gateway/command.hpp"

#include <fmt/format.h>

namespace tarnwell::gateway {

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string internal_error(std::string_view command) {
  return fmt::format("command {} failed: internal error", command);
}

}  // namespace tarnwell::gateway
