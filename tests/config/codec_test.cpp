/*
 * Pins the stored byte format of keys and values with literal strings, then checks that values
 * survive a round trip and that damaged ones are refused. The literals carry the `s` suffix
 * because a plain one would end at its first zero byte.
 */
#include "config/codec.hpp"

#include <gtest/gtest.h>

namespace tarnwell::config {
namespace {

using namespace std::string_literals;

TEST(Codec, EncodesKeysByteForByte) {
  // A key is the interface as four little-endian bytes, then an option byte that is 0 for no tool.
  EXPECT_EQ(encode_configuration_key({CryptographicInterface::Cryptoki, std::nullopt}),
            "\x01\x00\x00\x00\x00"s);
  // A present tool adds an eight-byte length and its bytes, here 4 + 1 + 8 + 2 = 15 in all. The
  // literal is split before "ab" because the hex escape would otherwise swallow those letters.
  EXPECT_EQ(encode_configuration_key({CryptographicInterface::Pcsc, "ab"}),
            "\x00\x00\x00\x00\x01\x02\x00\x00\x00\x00\x00\x00\x00"
            "ab"s);
  EXPECT_EQ(encode_configuration_key({CryptographicInterface::Pcsc, ""}),
            "\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00"s);
  EXPECT_EQ(encode_tool_list_key(CryptographicInterface::Webauthn), "\x02\x00\x00\x00"s);
}

TEST(Codec, EncodesValuesByteForByte) {
  // Hostname and group each follow an eight-byte length, and the flag takes one byte: 8 + 1 + 8 +
  // 2 + 1 = 20.
  const std::string value = encode_configuration({"h", {0xAB, 0x12}, true});
  EXPECT_EQ(value,
            "\x01\x00\x00\x00\x00\x00\x00\x00h\x02\x00\x00\x00\x00\x00\x00\x00\xAB\x12\x01"s);
  EXPECT_EQ(value.size(), 20u);
  EXPECT_EQ(encode_tools({std::nullopt, "a"}),
            "\x02\x00\x00\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00"
            "a"s);
}

TEST(Codec, RoundTrips) {
  const InternalInterfaceConfiguration config{"communicator.example", {0, 255, 7}, false};
  EXPECT_EQ(decode_configuration(encode_configuration(config)).value(), config);
  const std::vector<Tool> tools{std::nullopt, "", "firefox", "caf\xC3\xA9"};
  EXPECT_EQ(decode_tools(encode_tools(tools)).value(), tools);
  EXPECT_EQ(decode_tools(encode_tools({})).value(), std::vector<Tool>{});
  // Bytes after a complete configuration are ignored, not refused.
  EXPECT_EQ(decode_configuration(encode_configuration(config) + "trailing").value(), config);
}

TEST(Codec, RejectsCorruptValues) {
  const std::vector<std::string> corrupt_configurations = {
      ""s,
      "\x01\x00\x00\x00"s,                                                   // short length
      "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s,                                   // length past the end
      "\x01\x00\x00\x00\x00\x00\x00\x00h"s,                                  // no group
      "\x01\x00\x00\x00\x00\x00\x00\x00h\x00\x00\x00\x00\x00\x00\x00\x00"s,  // no flag
      "\x01\x00\x00\x00\x00\x00\x00\x00h\x00\x00\x00\x00\x00\x00\x00\x00\x02"s,     // flag 02
      "\x01\x00\x00\x00\x00\x00\x00\x00\xFF\x00\x00\x00\x00\x00\x00\x00\x00\x01"s,  // bad UTF-8
      "\x01\x00\x00\x00\x00\x00\x00\x00h\x09\x00\x00\x00\x00\x00\x00\x00\x01"s,  // group past end
  };
  for (const auto& bytes : corrupt_configurations)
    EXPECT_FALSE(decode_configuration(bytes).has_value());
  // The huge count is followed by a single absent tool, so decoding must fail when the bytes run
  // out.
  const std::vector<std::string> corrupt_tool_lists = {
      ""s,
      "\x01\x00\x00\x00\x00\x00\x00\x00"s,      // one element missing
      "\x01\x00\x00\x00\x00\x00\x00\x00\x02"s,  // option byte 02
      // Option byte 02 with a valid string after it: not taken for a present tool.
      "\x01\x00\x00\x00\x00\x00\x00\x00\x02\x01\x00\x00\x00\x00\x00\x00\x00"
      "a"s,
      "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00"s,  // huge count
      "\x01\x00\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\xC3"s,  // bad UTF-8
  };
  for (const auto& bytes : corrupt_tool_lists) EXPECT_FALSE(decode_tools(bytes).has_value());
  // Index 3 is the entry with a valid string after option byte 02, so keep its place in the list.
  // The message shows that the option byte itself was refused.
  const auto two_then_string = decode_tools(corrupt_tool_lists[3]);
  ASSERT_FALSE(two_then_string.has_value());
  EXPECT_EQ(two_then_string.error(), "invalid option byte 0x02");
}

}  // namespace
}  // namespace tarnwell::config
