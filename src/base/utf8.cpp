/*
 * Checks and repairs UTF-8 with one scanner, whose result is positive for a good sequence and
 * negative for a bad one, its size being the bytes to move on. It is never zero, so both loops
 * advance.
 */
#include "base/utf8.hpp"

#include <cstdint>

namespace tarnwell::text {
namespace {

// Length of the well-formed sequence starting at `i`, or the length of the maximal ill-formed
// prefix as a negative number.
int sequence_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  int need;
  // Bounds of the second byte: E0 and F0 raise the lower one against overlong forms, ED and F4
  // reduce the upper one against surrogates and values past U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -k;
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // The offending byte is not counted and gets read again as a start: E2 41 gives -1, and the
    // `A` is kept.
    if (b < l || b > h) return -k;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const int n = sequence_length(bytes, i);
    if (n < 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const int n = sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += -n;
    }
  }
  return out;
}

bool is_utf8_char_boundary(std::string_view bytes, std::size_t index) {
  if (index >= bytes.size()) return index == bytes.size();
  // Continuation bytes look like 10xxxxxx: in C3 A9, index 1 is no boundary.
  return (static_cast<std::uint8_t>(bytes[index]) & 0xC0) != 0x80;
}

}  // namespace tarnwell::text
