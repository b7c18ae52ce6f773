/*
 * Maps the interfaces that can be created to their names and back. Parsing compares with what name
 * returns, so reading and writing share one spelling.
 */
#include "config/creatable_interface.hpp"

#include <fmt/format.h>

namespace tarnwell::config {

std::string_view name(CreatableInterface value) {
  return value == CreatableInterface::Pcsc ? "pcsc" : "webauthn";
}

std::expected<CreatableInterface, std::string> parse_creatable_interface(std::string_view text) {
  // A new value must be added here, in name and in the error text below; name would otherwise call
  // it "webauthn".
  for (auto value : {CreatableInterface::Pcsc, CreatableInterface::Webauthn}) {
    if (text == name(value)) return value;
  }
  return std::unexpected(
      fmt::format("unknown variant `{}`, expected one of `pcsc`, `webauthn`", text));
}

std::expected<CreatableInterface, std::string> creatable_interface_from_json(
    const json::Json& value) {
  if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a string"));
  return parse_creatable_interface(value.get_ref<const std::string&>());
}

json::Json to_json(CreatableInterface value) { return std::string(name(value)); }

void debug_fmt(debug_form::Formatter& f, CreatableInterface value) {
  f.write(value == CreatableInterface::Pcsc ? "Pcsc" : "Webauthn");
}

}  // namespace tarnwell::config
