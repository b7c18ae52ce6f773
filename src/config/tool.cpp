/*
 * Maps an optional tool name to a JSON string or null, and back.
 */
#include "config/tool.hpp"

namespace tarnwell::config {

std::expected<Tool, std::string> tool_from_json(const json::Json& value) {
  if (value.is_null()) return Tool();
  if (value.is_string()) return Tool(value.get<std::string>());
  return std::unexpected(json::invalid_type(value, "a string"));
}

// Tests presence, not length: an empty name becomes "", not null.
json::Json to_json(const Tool& tool) { return tool ? json::Json(*tool) : json::Json(nullptr); }

}  // namespace tarnwell::config
