#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace tarnwell::config {

// The application that uses an interface. Absent is the "Any" entry, which applies to every tool
// without a configuration of its own; the empty string is a tool of its own.
using Tool = std::optional<std::string>;

// A JSON string names a tool; null is the "Any" entry; anything else is rejected.
std::expected<Tool, std::string> tool_from_json(const json::Json& value);
json::Json to_json(const Tool& tool);

}  // namespace tarnwell::config
