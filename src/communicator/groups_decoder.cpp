/*
 * Decodes the protobuf bytes of an answer by hand, in two levels. decode_groups walks the outer
 * message and hands the payload of each field 1 to decode_group, which fills one AnsweredGroup.
 * Both use a Reader, a cursor that moves forward over one message and checks bounds before it
 * takes bytes. Any error ends the whole decoding, and its offset counts from the start of the
 * answer, not of the nested message.
 */
#include "communicator/groups_decoder.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace tarnwell::communicator {
namespace {

// The values are the low three bits of a tag. tag() relies on kFixed32 being the largest and
// refuses 6 and 7.
enum WireType : std::uint32_t {
  kVarint = 0,
  kFixed64 = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

// Deeper nesting of skipped groups than this is refused, as the generated parser does.
constexpr int kMaxGroupDepth = 100;

struct Tag {
  std::uint32_t field;
  std::uint32_t wire_type;
  std::size_t offset;
};

// Reads one message's bytes; `base` is where they start in the whole answer, for error offsets.
class Reader {
 public:
  // For a nested message `base` is the payload's offset in the answer: with a payload at 2, an
  // error at its byte 3 is reported as 5.
  Reader(std::string_view bytes, std::size_t base) : bytes_(bytes), base_(base) {}

  bool at_end() const { return pos_ == bytes_.size(); }
  std::size_t offset() const { return base_ + pos_; }

  // Seven bits per byte, lowest first, with the high bit set while more follow: 0xAC 0x02 gives
  // 0x2C + (2 << 7) = 300. On failure the cursor stays where reading stopped, so the Reader should
  // not be used further.
  std::expected<std::uint64_t, DecodeError> varint() {
    const std::size_t start = offset();
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_end()) return fail(start, "truncated varint");
      const auto byte = static_cast<std::uint8_t>(bytes_[pos_++]);
      // The tenth byte may carry only the top bit of a 64-bit value.
      if (shift == 63 && byte > 1) return fail(start, "varint exceeds 64 bits");
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return fail(start, "varint exceeds 64 bits");
  }

  std::expected<Tag, DecodeError> tag() {
    const std::size_t start = offset();
    auto raw = varint();
    if (!raw) return std::unexpected(raw.error());
    // A tag holds the field number above the three bits of the wire type: 0x0A is field 1 with
    // wire type 2. The range is checked on the 64-bit value, before the cast could cut an
    // oversized number down to a valid one.
    const std::uint64_t field = *raw >> 3;
    const auto wire_type = static_cast<std::uint32_t>(*raw & 7);
    if (field == 0 || field > 0x1FFFFFFF) return fail(start, "invalid field number");
    if (wire_type > kFixed32) return fail(start, fmt::format("invalid wire type {}", wire_type));
    return Tag{static_cast<std::uint32_t>(field), wire_type, start};
  }

  // The payload of a length-delimited field, with the offset where it starts.
  std::expected<std::pair<std::string_view, std::size_t>, DecodeError> length_delimited() {
    const std::size_t start = offset();
    auto length = varint();
    if (!length) return std::unexpected(length.error());
    // Comparing with the bytes left, instead of adding the length to pos_, keeps a huge length
    // from wrapping around and passing. It also makes the casts to size_t below lossless.
    if (*length > bytes_.size() - pos_) return fail(start, "length past the end of the message");
    const std::size_t payload = offset();
    const std::string_view value = bytes_.substr(pos_, static_cast<std::size_t>(*length));
    pos_ += static_cast<std::size_t>(*length);
    return std::pair{value, payload};
  }

  // Skips the value of a field whose tag has just been read.
  std::expected<void, DecodeError> skip(const Tag& tag, int depth = 0) {
    switch (tag.wire_type) {
      case kVarint: {
        auto v = varint();
        if (!v) return std::unexpected(v.error());
        return {};
      }
      case kFixed64:
        return advance(8, tag.offset);
      case kFixed32:
        return advance(4, tag.offset);
      case kLengthDelimited: {
        auto v = length_delimited();
        if (!v) return std::unexpected(v.error());
        return {};
      }
      case kStartGroup: {
        // The limit bounds the recursion and so the stack. The outermost group has depth 0, so 100
        // levels are accepted and the 101st is refused. These are the wire format's old start and
        // end markers, not signing groups.
        if (depth >= kMaxGroupDepth) return fail(tag.offset, "groups nested too deeply");
        while (true) {
          if (at_end()) return fail(tag.offset, "unterminated group");
          auto inner = this->tag();
          if (!inner) return std::unexpected(inner.error());
          if (inner->wire_type == kEndGroup) {
            // An end marker closes only the group with the same field number. Inner groups consume
            // their own end markers in the recursive call, so the one seen here belongs to this
            // level.
            if (inner->field != tag.field) return fail(inner->offset, "mismatched end of group");
            return {};
          }
          if (auto skipped = skip(*inner, depth + 1); !skipped) return skipped;
        }
      }
      // Only kEndGroup gets here, as tag() lets no other value through. An end marker inside a
      // group is taken by the loop above, so this one has no start.
      default:
        return fail(tag.offset, "end of group without a start");
    }
  }

  static std::unexpected<DecodeError> fail(std::size_t offset, std::string reason) {
    return std::unexpected(DecodeError{offset, std::move(reason)});
  }

 private:
  std::expected<void, DecodeError> advance(std::size_t n, std::size_t tag_offset) {
    if (bytes_.size() - pos_ < n) return fail(tag_offset, "truncated fixed-width value");
    pos_ += n;
    return {};
  }

  std::string_view bytes_;
  std::size_t base_;
  // Never passes the end of bytes_, which keeps the subtractions from size() from wrapping below
  // zero.
  std::size_t pos_ = 0;
};

std::unexpected<DecodeError> wrong_wire_type(const Tag& tag, std::string_view message,
                                             std::uint32_t expected) {
  return Reader::fail(tag.offset, fmt::format("field {} of {} has wire type {}, expected {}",
                                              tag.field, message, tag.wire_type, expected));
}

std::expected<void, DecodeError> decode_group(std::string_view bytes, std::size_t base,
                                              AnsweredGroup& group) {
  Reader reader(bytes, base);
  while (!reader.at_end()) {
    auto tag = reader.tag();
    if (!tag) return std::unexpected(tag.error());
    // The wire type that this field number must have. An unknown number is given the type it came
    // with, so it passes the check below and is skipped at the end of the loop.
    const std::uint32_t declared = [&] {
      switch (tag->field) {
        case 1:
        case 2:
        case 6:
          return kLengthDelimited;
        case 3:
        case 4:
        case 5:
          return kVarint;
        default:
          return static_cast<WireType>(tag->wire_type);
      }
    }();
    if (tag->wire_type != declared) return wrong_wire_type(*tag, "quorvex::Group", declared);
    // tag() refuses field 0, so with this wire type the test leaves just 1, 2 and 6. When 1 or 2
    // is repeated the last value stays, while each 6 adds a device id.
    if (declared == kLengthDelimited && tag->field <= 6) {
      auto value = reader.length_delimited();
      if (!value) return std::unexpected(value.error());
      const auto [payload, offset] = *value;
      if (tag->field == 1) {
        group.identifier = std::string(payload);
      } else if (tag->field == 2) {
        // Only the name is checked as text; the identifier is kept as raw bytes. The error points
        // at the start of the name, not at the faulty byte.
        if (!text::is_valid_utf8(payload)) {
          return Reader::fail(offset, "group name is not valid UTF-8");
        }
        group.name = std::string(payload);
      } else {
        group.device_ids.emplace_back(payload);
      }
    } else if (tag->field >= 3 && tag->field <= 5) {
      auto value = reader.varint();
      if (!value) return std::unexpected(value.error());
      // 32-bit fields keep the low 32 bits of the varint, as every protobuf decoder does.
      const auto low = static_cast<std::uint32_t>(*value);
      if (tag->field == 3) {
        group.threshold = low;
      } else if (tag->field == 4) {
        group.protocol = static_cast<std::int32_t>(low);
      } else {
        group.key_type = static_cast<std::int32_t>(low);
      }
    } else {
      if (auto skipped = reader.skip(*tag); !skipped) return std::unexpected(skipped.error());
    }
  }
  return {};
}

}  // namespace

// Empty input is a valid answer with no groups, and an empty payload adds a group with default
// values.
std::expected<std::vector<AnsweredGroup>, DecodeError> decode_groups(std::string_view bytes) {
  std::vector<AnsweredGroup> groups;
  Reader reader(bytes, 0);
  while (!reader.at_end()) {
    auto tag = reader.tag();
    if (!tag) return std::unexpected(tag.error());
    if (tag->field != 1) {
      if (auto skipped = reader.skip(*tag); !skipped) return std::unexpected(skipped.error());
      continue;
    }
    if (tag->wire_type != kLengthDelimited)
      return wrong_wire_type(*tag, "quorvex::Groups", kLengthDelimited);
    auto value = reader.length_delimited();
    if (!value) return std::unexpected(value.error());
    // The group is added first and then filled in place. If decoding fails midway the half-filled
    // entry is never seen, because the error is returned instead of the vector.
    if (auto decoded = decode_group(value->first, value->second, groups.emplace_back()); !decoded) {
      return std::unexpected(decoded.error());
    }
  }
  return groups;
}

}  // namespace tarnwell::communicator
