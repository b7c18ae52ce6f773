#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/debug_form.hpp"
#include "config/tool.hpp"

namespace tarnwell::api {

// The query string of the configuration endpoint.
struct InterfaceQuery {
  // Absent when the query has no `tool`: the "Any" entry. `tool=` is the empty-string tool.
  config::Tool tool;

  friend bool operator==(const InterfaceQuery&, const InterfaceQuery&) = default;
};

// Reads a URL-encoded query string (the text after "?"): pairs split at "&", key and value at
// the first "=" (a key alone has the empty value), both decoded ('+' and percent escapes, see
// text::percent_decode_lossy). Keys other than `tool` are ignored. The one error is `tool` given
// more than once: "duplicate field `tool`".
std::expected<InterfaceQuery, std::string> parse(std::string_view query);

// `InterfaceQuery { tool: Some("firefox") }`.
void debug_fmt(debug_form::Formatter& f, const InterfaceQuery& value);

}  // namespace tarnwell::api
