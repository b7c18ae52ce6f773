#pragma once

#include <expected>
#include <string>

#include "base/debug_form.hpp"
#include "base/json.hpp"

namespace tarnwell::config {

// A configuration as the page sends and receives it.
struct FrontEndInterfaceConfiguration {
  bool isEnabled = false;
  std::string communicatorHostname;
  // "0x" and two hexadecimal digits per byte of the group identifier.
  std::string selectedGroup;

  friend bool operator==(const FrontEndInterfaceConfiguration&,
                         const FrontEndInterfaceConfiguration&) = default;
};

// Reads an object with the three keys (all required, each of its JSON type, other keys ignored)
// or an array of the three values in field order. The error is the reader's reason.
std::expected<FrontEndInterfaceConfiguration, std::string>
frontend_interface_configuration_from_json(const json::Json& value);

// `{"isEnabled":..,"communicatorHostname":..,"selectedGroup":..}` in that key order.
json::Json to_json(const FrontEndInterfaceConfiguration& value);

// `FrontEndInterfaceConfiguration { isEnabled: true, communicatorHostname: "h", selectedGroup: "0x"
// }`
void debug_fmt(debug_form::Formatter& f, const FrontEndInterfaceConfiguration& value);

}  // namespace tarnwell::config
