#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "communicator/decode_error.hpp"

namespace tarnwell::communicator {

// One group of a `Groups` answer, every field as the communicator sent it.
struct AnsweredGroup {
  std::string identifier;
  std::string name;
  std::uint32_t threshold = 0;
  std::int32_t protocol = 0;
  std::int32_t key_type = 0;
  std::vector<std::string> device_ids;

  friend bool operator==(const AnsweredGroup&, const AnsweredGroup&) = default;
};

// Decodes a `Groups` answer from its protobuf binary encoding into its groups, in order, stricter
// than the generated parser: a known field carried with another wire type than its declared one,
// or a group `name` that is not valid UTF-8, fails the whole message instead of being set aside
// as an unknown field. Fields with other numbers are skipped. Truncated or malformed input fails
// too.
std::expected<std::vector<AnsweredGroup>, DecodeError> decode_groups(std::string_view bytes);

}  // namespace tarnwell::communicator
