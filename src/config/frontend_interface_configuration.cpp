/*
 * Turns an interface configuration into JSON and back, and prints it for debugging. Reading
 * accepts an object or a three-element array; both hand their values to one builder, so type
 * checks and error texts are the same. The first failure ends the read and comes back as text.
 */
#include "config/frontend_interface_configuration.hpp"

#include <fmt/format.h>

namespace tarnwell::config {
namespace {

constexpr const char* kExpected = "struct FrontEndInterfaceConfiguration";

std::expected<bool, std::string> read_bool(const json::Json& v) {
  if (!v.is_boolean()) return std::unexpected(json::invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::expected<std::string, std::string> read_string(const json::Json& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Checks in field order and returns the first error, so a wrong isEnabled hides a wrong
// communicatorHostname.
std::expected<FrontEndInterfaceConfiguration, std::string> build(const json::Json& enabled,
                                                                 const json::Json& host,
                                                                 const json::Json& group) {
  auto is_enabled = read_bool(enabled);
  if (!is_enabled) return std::unexpected(is_enabled.error());
  auto hostname = read_string(host);
  if (!hostname) return std::unexpected(hostname.error());
  auto selected = read_string(group);
  if (!selected) return std::unexpected(selected.error());
  // Initialized by position: swapping the two strings would still compile but exchange host name
  // and group.
  return FrontEndInterfaceConfiguration{*is_enabled, std::move(*hostname), std::move(*selected)};
}

}  // namespace

std::expected<FrontEndInterfaceConfiguration, std::string>
frontend_interface_configuration_from_json(const json::Json& value) {
  if (value.is_array()) {
    // Guards the indexing below; two elements give "invalid length 2, expected struct
    // FrontEndInterfaceConfiguration with 3 elements".
    if (value.size() != 3) {
      return std::unexpected(
          fmt::format("invalid length {}, expected {} with 3 elements", value.size(), kExpected));
    }
    return build(value[0], value[1], value[2]);
  }
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, kExpected));
  // Presence comes before types: {"isEnabled": 1} reports the missing communicatorHostname, not
  // the wrong type. A null counts as present and fails in build.
  for (const char* key : {"isEnabled", "communicatorHostname", "selectedGroup"}) {
    if (!value.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
  }
  return build(value.at("isEnabled"), value.at("communicatorHostname"), value.at("selectedGroup"));
}

json::Json to_json(const FrontEndInterfaceConfiguration& value) {
  json::Json out = json::Json::object();
  out["isEnabled"] = value.isEnabled;
  out["communicatorHostname"] = value.communicatorHostname;
  out["selectedGroup"] = value.selectedGroup;
  return out;
}

void debug_fmt(debug_form::Formatter& f, const FrontEndInterfaceConfiguration& value) {
  debug_form::RecordBuilder(f, "FrontEndInterfaceConfiguration")
      .field("isEnabled", value.isEnabled)
      .field("communicatorHostname", value.communicatorHostname)
      .field("selectedGroup", value.selectedGroup)
      .finish();
}

}  // namespace tarnwell::config
