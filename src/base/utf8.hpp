#pragma once

#include <string>
#include <string_view>

namespace tarnwell::text {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD, as WHATWG decoders do.
std::string to_valid_utf8_lossy(std::string_view bytes);

// True when byte `index` of `bytes` starts a character (or is the end of the text).
bool is_utf8_char_boundary(std::string_view bytes, std::size_t index);

}  // namespace tarnwell::text
