/*
 * Tests the front end's form of an interface configuration: reading it from JSON, writing it back,
 * and converting it to and from the internal form, where the selected group is a list of bytes
 * instead of text. The error texts are compared whole, so a change of wording fails here.
 */
#include <gtest/gtest.h>

#include "base/debug_form.hpp"
#include "config/configuration_conversion.hpp"

namespace tarnwell::config {
namespace {

using json::Json;

TEST(FrontEndInterfaceConfiguration, ReadsObjectsAndArrays) {
  const FrontEndInterfaceConfiguration expected{true, "h", "0x01"};
  // Keys may come in any order and unknown ones are skipped. An array is read by position: flag,
  // hostname, group.
  const std::vector<std::string> accepted = {
      R"({"isEnabled":true,"communicatorHostname":"h","selectedGroup":"0x01"})",
      R"({"selectedGroup":"0x01","extra":[1],"communicatorHostname":"h","isEnabled":true})",
      R"([true,"h","0x01"])",
  };
  for (const auto& text : accepted)
    EXPECT_EQ(frontend_interface_configuration_from_json(json::parse_strict(text).value()).value(),
              expected)
        << text;
}

TEST(FrontEndInterfaceConfiguration, RejectsMalformedRecords) {
  const std::vector<std::pair<std::string, std::string>> rejected = {
      {R"({"isEnabled":true,"communicatorHostname":"h"})", "missing field `selectedGroup`"},
      {R"({"isEnabled":"yes","communicatorHostname":"h","selectedGroup":"0x"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"isEnabled":true,"communicatorHostname":1,"selectedGroup":"0x"})",
       "invalid type: integer `1`, expected a string"},
      {R"([true,"h"])",
       "invalid length 2, expected struct FrontEndInterfaceConfiguration with 3 elements"},
      {R"("text")",
       "invalid type: string \"text\", expected struct FrontEndInterfaceConfiguration"},
  };
  for (const auto& [text, reason] : rejected) {
    EXPECT_EQ(frontend_interface_configuration_from_json(json::parse_strict(text).value()).error(),
              reason)
        << text;
  }
  // A repeated key is refused by the parser itself, before there is a value to convert.
  EXPECT_EQ(json::parse_strict(R"({"isEnabled":true,"isEnabled":false})").error(),
            "duplicate field `isEnabled`");
}

TEST(FrontEndInterfaceConfiguration, WritesKeysInFieldOrder) {
  EXPECT_EQ(json::dump(to_json({false, "h", "0xAB"})),
            R"({"isEnabled":false,"communicatorHostname":"h","selectedGroup":"0xAB"})");
  EXPECT_EQ(
      debug_form::debug(FrontEndInterfaceConfiguration{true, "h", "0x"}),
      R"(FrontEndInterfaceConfiguration { isEnabled: true, communicatorHostname: "h", selectedGroup: "0x" })");
}

TEST(Conversion, DecodesSelectedGroups) {
  // The first two characters are dropped without being checked: "1234" gives only 0x34, and "zz00"
  // gives 0x00. Digits of either case are accepted.
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> decoded = {
      {"0x", {}},
      {"0xab12", {0xAB, 0x12}},
      {"0xAB12", {0xAB, 0x12}},
      {"1234", {0x34}},
      {"zz00", {0x00}}};
  for (const auto& [text, bytes] : decoded) EXPECT_EQ(decode_group_id(text).value(), bytes) << text;
  // In the last text the cut after two bytes falls between C3 and A9, inside one character. Its
  // literal is split so that the final "0" is not read as part of the hex escape.
  const std::vector<std::pair<std::string, InvalidSelectedGroup>> invalid = {
      {"", InvalidSelectedGroup::TooShort},
      {"0", InvalidSelectedGroup::TooShort},
      {"0x1", InvalidSelectedGroup::OddLength},
      {"0xzz", InvalidSelectedGroup::NotHexadecimal},
      {"0\xC3\xA9"
       "0",
       InvalidSelectedGroup::SplitCharacter},
  };
  for (const auto& [text, error] : invalid) EXPECT_EQ(decode_group_id(text).error(), error) << text;
}

TEST(Conversion, ReadsBackUpperCaseDigits) {
  // The bytes survive the round trip, but the spelling does not: "0x0a1b" comes back as "0x0A1B",
  // with its leading zero kept.
  auto internal = to_internal({true, "host", "0x0a1b"}).value();
  EXPECT_EQ(internal, (InternalInterfaceConfiguration{"host", {0x0A, 0x1B}, true}));
  EXPECT_EQ(to_frontend(internal), (FrontEndInterfaceConfiguration{true, "host", "0x0A1B"}));
  // An empty group becomes the bare prefix, which decodes to no bytes again.
  EXPECT_EQ(encode_group_id({}), "0x");
}

}  // namespace
}  // namespace tarnwell::config
