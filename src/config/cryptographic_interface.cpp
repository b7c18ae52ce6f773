/*
 * Maps the cryptographic interfaces to their names and back, for plain text and JSON. Parsing
 * tries each value against name, so both directions share one spelling, and the JSON reader adds
 * only a type check before handing over to it.
 */
#include "config/cryptographic_interface.hpp"

#include <fmt/format.h>

namespace tarnwell::config {

std::string_view name(CryptographicInterface value) {
  switch (value) {
    case CryptographicInterface::Pcsc:
      return "pcsc";
    case CryptographicInterface::Cryptoki:
      return "cryptoki";
    case CryptographicInterface::Webauthn:
      return "webauthn";
  }
  // Reached only by a number outside the enumerators, such as a cast 3; the function still has to
  // return something then.
  return "pcsc";
}

std::expected<CryptographicInterface, std::string> parse_cryptographic_interface(
    std::string_view text) {
  for (auto value : {CryptographicInterface::Pcsc, CryptographicInterface::Cryptoki,
                     CryptographicInterface::Webauthn}) {
    // The comparison is exact, so "PCSC" or "pcsc " falls through to the error.
    if (text == name(value)) return value;
  }
  return std::unexpected(
      fmt::format("unknown variant `{}`, expected one of `pcsc`, `cryptoki`, `webauthn`", text));
}

std::expected<CryptographicInterface, std::string> cryptographic_interface_from_json(
    const json::Json& value) {
  if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a string"));
  return parse_cryptographic_interface(value.get_ref<const std::string&>());
}

// name returns a view, so the text is copied into a string the JSON value can own.
json::Json to_json(CryptographicInterface value) { return std::string(name(value)); }

void debug_fmt(debug_form::Formatter& f, CryptographicInterface value) {
  switch (value) {
    case CryptographicInterface::Pcsc:
      f.write("Pcsc");
      return;
    case CryptographicInterface::Cryptoki:
      f.write("Cryptoki");
      return;
    case CryptographicInterface::Webauthn:
      f.write("Webauthn");
      return;
  }
}

}  // namespace tarnwell::config
