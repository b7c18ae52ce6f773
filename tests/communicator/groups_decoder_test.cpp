/*
 * Feeds hand-written protobuf bytes to decode_groups and checks what it reads, skips and refuses.
 * The helpers bytes and entry build the messages, in which a tag is the field number times 8 plus
 * the wire type: 0x28 is field 5 as a varint. For malformed answers the reported byte offset is
 * checked too.
 */
#include "communicator/groups_decoder.hpp"

#include <gtest/gtest.h>

namespace tarnwell::communicator {
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// One `groups` entry around `group`.
std::string entry(const std::string& group) {
  // The length is written as a single varint byte, so a group must stay below 128 bytes; a longer
  // one would set the continuation bit.
  return bytes({0x0A, static_cast<int>(group.size())}) + group;
}

TEST(DecodeGroups, ReadsEveryTabledField) {
  // The last two items repeat field 6, the second time with length 0, and both must count as
  // device ids.
  const std::string group = bytes({0x0A, 0x01, 0xAB}) + bytes({0x12, 0x02}) + "\xC3\xA9" +
                            bytes({0x18, 0x03, 0x20, 0x02, 0x28, 0x01}) +
                            bytes({0x32, 0x01, 0x07, 0x32, 0x00});
  auto groups = decode_groups(entry(group) + entry(""));
  ASSERT_TRUE(groups.has_value()) << debug_form::debug(groups.error());
  ASSERT_EQ(groups->size(), 2u);
  const auto& first = (*groups)[0];
  EXPECT_EQ(first.identifier, "\xAB");
  EXPECT_EQ(first.name, "\xC3\xA9");
  EXPECT_EQ(first.threshold, 3u);
  EXPECT_EQ(first.protocol, 2);
  EXPECT_EQ(first.key_type, 1);
  ASSERT_EQ(first.device_ids.size(), 2u);
  EXPECT_EQ(first.device_ids[0], "\x07");
  EXPECT_EQ((*groups)[1].key_type, 0);
}

TEST(DecodeGroups, SkipsUnknownFieldsOfEveryWireType) {
  const std::string unknown = bytes({0x38, 0x96, 0x01}) +              // 7, varint
                              bytes({0x41, 1, 2, 3, 4, 5, 6, 7, 8}) +  // 8, fixed64
                              bytes({0x4A, 0x02, 0x00, 0x00}) +        // 9, bytes
                              bytes({0x53, 0x58, 0x01, 0x54}) +        // 10, group
                              bytes({0x5D, 1, 2, 3, 4});               // 11, fixed32
  // Unknown fields stand before the entry and on both sides of a known field inside it, so a skip
  // of the wrong length would spoil what follows.
  auto groups = decode_groups(unknown + entry(unknown + bytes({0x28, 0x01}) + unknown));
  ASSERT_TRUE(groups.has_value()) << debug_form::debug(groups.error());
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ((*groups)[0].key_type, 1);
}

TEST(DecodeGroups, KeepsTheLow32BitsOfAKeyType) {
  // 0x1_0000_0001 as a varint: protobuf decoders read 1.
  auto groups = decode_groups(entry(bytes({0x28, 0x81, 0x80, 0x80, 0x80, 0x10})));
  ASSERT_TRUE(groups.has_value());
  EXPECT_EQ((*groups)[0].key_type, 1);
}

TEST(DecodeGroups, RejectsMalformedAnswers) {
  struct Case {
    const char* what;
    std::string answer;
    // Counted from the start of the whole answer, not of the nested group. A wrong wire type
    // points at the tag: in 0A 02 30 01 that is offset 2, after the outer tag and length.
    std::size_t offset;
  };
  // In the case over 64 bits, nine 0xFF bytes fill 63 bits and the 2 in the tenth sets bit 64.
  const std::vector<Case> cases = {
      {"name not UTF-8", entry(bytes({0x12, 0x01, 0xFF})), 4},
      {"identifier as fixed32", entry(bytes({0x0D, 1, 2, 3, 4})), 2},
      {"threshold as bytes", entry(bytes({0x1A, 0x00})), 2},
      {"protocol as fixed64", entry(bytes({0x21, 1, 2, 3, 4, 5, 6, 7, 8})), 2},
      {"device_ids as varint", entry(bytes({0x30, 0x01})), 2},
      {"groups as fixed32", bytes({0x0D, 1, 2, 3, 4}), 0},
      {"field number 0", bytes({0x02, 0x00}), 0},
      {"wire type 6", bytes({0x0E}), 0},
      {"end of group without start", bytes({0x3C}), 0},
      {"unterminated group", bytes({0x3B, 0x08, 0x01}), 0},
      {"mismatched end of group", bytes({0x3B, 0x44}), 1},
      {"truncated varint", bytes({0x38, 0x80}), 1},
      {"varint over 64 bits",
       bytes({0x38, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}), 1},
      {"length past the end", bytes({0x0A, 0x05, 0x28}), 1},
      {"truncated fixed64", bytes({0x39, 1, 2}), 0},
  };
  for (const auto& c : cases) {
    auto groups = decode_groups(c.answer);
    ASSERT_FALSE(groups.has_value()) << c.what;
    EXPECT_EQ(groups.error().offset, c.offset) << c.what << ": " << groups.error().reason;
  }
}

TEST(DecodeGroups, RefusesGroupsNestedWithoutEnd) {
  std::string nested;
  // Starts and ends balance, so the refusal has to come from the depth of 200.
  for (int i = 0; i < 200; ++i) nested += bytes({0x3B});
  for (int i = 0; i < 200; ++i) nested += bytes({0x3C});
  EXPECT_FALSE(decode_groups(nested).has_value());
}

}  // namespace
}  // namespace tarnwell::communicator
