#pragma once

#include <string>
#include <string_view>

namespace tarnwell::text {

// `text` with every "%" followed by two hexadecimal digits replaced by that byte and, when
// `plus_as_space`, every "+" by a blank. Any other "%" stays as it stands, so no input is an
// error. Bytes that do not form UTF-8 come out as U+FFFD: the result is always valid UTF-8.
std::string percent_decode_lossy(std::string_view text, bool plus_as_space);

}  // namespace tarnwell::text
