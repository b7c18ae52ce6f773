#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/debug_form.hpp"
#include "base/json.hpp"

namespace tarnwell::config {

// The three cryptographic interfaces. The order is significant: the store encodes a value by
// its position.
enum class CryptographicInterface : std::uint32_t { Pcsc = 0, Cryptoki = 1, Webauthn = 2 };

// "pcsc", "cryptoki" or "webauthn": the name in JSON, URL paths and command arguments.
std::string_view name(CryptographicInterface value);

// Reads an exact lower-case name; anything else is the unknown-variant error, which lists the
// accepted names in declaration order.
std::expected<CryptographicInterface, std::string> parse_cryptographic_interface(
    std::string_view name);

// Reads the JSON form (a string holding the name).
std::expected<CryptographicInterface, std::string> cryptographic_interface_from_json(
    const json::Json& value);
json::Json to_json(CryptographicInterface value);

// `Pcsc`, `Cryptoki` or `Webauthn`.
void debug_fmt(debug_form::Formatter& f, CryptographicInterface value);

}  // namespace tarnwell::config
