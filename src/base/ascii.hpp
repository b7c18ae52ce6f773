#pragma once

#include <string_view>

namespace tarnwell::text {

// The ASCII lower case of `c`; any other byte as it is.
constexpr char ascii_to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// True when `a` and `b` are the same but for the case of ASCII letters. Protocol names (schemes,
// media types, host names) compare this way whatever the locale.
constexpr bool ascii_equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_to_lower(a[i]) != ascii_to_lower(b[i])) return false;
  }
  return true;
}

}  // namespace tarnwell::text
