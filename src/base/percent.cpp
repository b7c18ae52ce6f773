#include "text/percent/percent.hpp"

#include "text/hex/hex.hpp"
#include "text/utf8/utf8.hpp"

namespace tarnwell::text::percent {

std::string decode_lossy(std::string_view text, bool plus_as_space) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int high = hex::digit_value(text[i + 1]);
      const int low = hex::digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  if (utf8::is_valid(bytes)) return bytes;
  return utf8::to_valid_lossy(bytes);
}

}  // namespace tarnwell::text::percent
