#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/debug_form.hpp"
#include "communicator/proto.hpp"

namespace tarnwell::communicator {

// Why an answer could not be decoded: the byte offset in the whole message and the cause.
struct DecodeError {
  std::size_t offset = 0;
  std::string reason;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// `DecodeError { offset: 3, reason: "..." }`.
void debug_fmt(debug_form::Formatter& f, const DecodeError& e);

// Decodes a `Groups` answer from its protobuf binary encoding, stricter than the generated
// parser: a known field carried with another wire type than its declared one, or a group `name`
// that is not valid UTF-8, fails the whole message instead of being set aside as an unknown
// field. Fields with other numbers are skipped. Truncated or malformed input fails too.
std::expected<quorvex::Groups, DecodeError> decode_groups(std::string_view bytes);

}  // namespace tarnwell::communicator
