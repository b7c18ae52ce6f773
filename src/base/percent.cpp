/*
 * Decodes percent escapes in one pass and repairs UTF-8 only at the end, since the bytes of one
 * character may come from several escapes.
 */
#include "base/percent.hpp"

#include "base/hex.hpp"
#include "base/utf8.hpp"

namespace tarnwell::text {

std::string percent_decode_lossy(std::string_view text, bool plus_as_space) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // `%41` gives 4 * 16 + 1 = 65, an `A`. Decoded bytes are not examined again, so `%2B`
        // stays a plus.
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  if (is_valid_utf8(bytes)) return bytes;
  return to_valid_utf8_lossy(bytes);
}

}  // namespace tarnwell::text
