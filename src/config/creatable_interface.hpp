#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/debug_form.hpp"
#include "base/json.hpp"

namespace tarnwell::config {

// The interfaces that have an emulator process. "cryptoki" is not one of them.
enum class CreatableInterface : std::uint32_t { Pcsc = 0, Webauthn = 1 };

// "pcsc" or "webauthn": the name in JSON and command arguments.
std::string_view name(CreatableInterface value);

// Reads an exact lower-case name; anything else is the unknown-variant error, which lists the
// accepted names in declaration order.
std::expected<CreatableInterface, std::string> parse_creatable_interface(std::string_view name);

// Reads the JSON form (a string holding the name).
std::expected<CreatableInterface, std::string> creatable_interface_from_json(
    const json::Json& value);
json::Json to_json(CreatableInterface value);

// `Pcsc` or `Webauthn`.
void debug_fmt(debug_form::Formatter& f, CreatableInterface value);

}  // namespace tarnwell::config

template <>
struct std::hash<tarnwell::config::CreatableInterface> {
  std::size_t operator()(tarnwell::config::CreatableInterface v) const noexcept {
    return static_cast<std::size_t>(v);
  }
};
