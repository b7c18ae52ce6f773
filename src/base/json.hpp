#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwell::json {

// Objects keep their key order when written.
using Json = nlohmann::ordered_json;

// Parses `text` as one JSON value. Rejects, with a readable reason, malformed JSON, invalid
// UTF-8, any object that holds the same key twice (which a plain parse would silently drop) and,
// as soon as it starts, any array or object nested deeper than `max_depth` levels (the outermost
// is level 1), without building it.
std::expected<Json, std::string> parse_strict(std::string_view text,
                                              std::size_t max_depth = SIZE_MAX);

// How a reader names a value it did not expect: `integer `5``, `string "x"`, `null`, `map`...
std::string describe(const Json& value);

// "invalid type: <describe(value)>, expected <expected>".
std::string invalid_type(const Json& value, std::string_view expected);

// Compact JSON text; invalid UTF-8 in strings is written with replacement characters instead of
// failing.
std::string dump(const Json& value);

}  // namespace tarnwell::json
