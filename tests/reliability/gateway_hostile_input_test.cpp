// Hostile argument values through the product's gateway: each call gets an error of its own, the
// configuration stored before is still there, and the gateway goes on serving.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"

namespace tarnwell::gateway {
namespace {

using testing::call;
using testing::json_of;

// Sends over-nested JSON and ill-formed UTF-8 through the gateway's configuration commands, then
// compares the stored state. SetUp saves one configuration for the tool "kept", both tests aim
// their bad calls at the same interface, and expect_kept reads it back afterwards. At this depth
// the array text takes 200,000 bytes and the object text 600,001.
constexpr int kDepth = 100'000;

// Depth 2 gives [[]], with an empty innermost array.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Depth 2 gives {"a":{"a":1}}: the innermost key needs a value to be valid JSON, hence the 1.
std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

// Serves both as the argument saved and as the answer expected back, so the two must agree down to
// the "0x01" spelling.
json::Json kept_configuration() {
  return {{"isEnabled", true}, {"communicatorHostname", "kept"}, {"selectedGroup", "0x01"}};
}

class GatewayHostileInputTest : public testing::CommandFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    // A successful save answers JSON null. A fatal failure here keeps the test body from running
    // without the stored entry.
    ASSERT_EQ(call(gateway_, "set_interface_configuration",
                   {{"cryptographicInterface", "pcsc"},
                    {"tool", "kept"},
                    {"configuration", kept_configuration()}}),
              json::Json(nullptr));
  }
  void expect_kept() {
    EXPECT_EQ(call(gateway_, "get_interface_configuration",
                   {{"cryptographicInterface", "pcsc"}, {"tool", "kept"}}),
              kept_configuration());
    // Comparing the whole list also catches an extra tool left behind by a refused call.
    EXPECT_EQ(call(gateway_, "get_configured_tools", {{"cryptographicInterface", "pcsc"}}),
              json::Json::array({"kept"}));
  }
};

TEST_F(GatewayHostileInputTest, DeeplyNestedValuesGetAnErrorAnswer) {
  const std::string deep[] = {nested_arrays(kDepth), nested_objects(kDepth)};
  for (const std::string& value : deep) {
    // Replaces one argument at a time and leaves the other two valid, so the error has to name the
    // replaced one.
    for (const char* key : {"cryptographicInterface", "tool", "configuration"}) {
      SCOPED_TRACE(key);
      // Rebuilt for each key, since the call moves it away. Its values differ from the kept ones,
      // so a save that slipped through would show in expect_kept.
      auto args = json_of(R"({"cryptographicInterface": "pcsc", "tool": "kept",
                              "configuration": {"isEnabled": false, "communicatorHostname": "x",
                                                "selectedGroup": "0x02"}})");
      args[key] = json_of(value);
      const auto answer = call(gateway_, "set_interface_configuration", std::move(args));
      // Fatal, because error() may be read only when there is no value.
      ASSERT_FALSE(answer.has_value());
      EXPECT_TRUE(answer.error().starts_with(
          fmt::format("invalid args `{}` for command `set_interface_configuration`: ", key)))
          << answer.error();
    }
    // Inside the configuration's array form, and under a key that nothing reads.
    const auto in_array = call(gateway_, "set_interface_configuration",
                               {{"cryptographicInterface", "pcsc"},
                                {"tool", "kept"},
                                {"configuration", {json_of(value), "x", "0x02"}}});
    EXPECT_FALSE(in_array.has_value());
    // Unlike the save above, this call must succeed: the extra key does not spoil the answer.
    EXPECT_EQ(call(gateway_, "get_configured_tools",
                   {{"cryptographicInterface", "pcsc"}, {"ignored", json_of(value)}}),
              json::Json::array({"kept"}));
  }
  expect_kept();
}

TEST_F(GatewayHostileInputTest, TextsThatCannotBeStoredAreRefused) {
  // FF occurs nowhere in UTF-8, 80 continues a sequence that was never begun, and ED A0 80 encodes
  // the surrogate U+D800.
  const std::string invalid[] = {"\xFF", "a\x80", "\xED\xA0\x80"};
  for (const std::string& text : invalid) {
    const auto as_tool = call(gateway_, "set_interface_configuration",
                              {{"cryptographicInterface", "pcsc"},
                               {"tool", text},
                               {"configuration", kept_configuration()}});
    EXPECT_EQ(as_tool,
              commands::Answer(std::unexpected("Could not store interface configuration")));
    // A fresh copy, so that the host name is the one bad value. The tool is "kept" itself, so a
    // partial write would damage the entry that expect_kept reads.
    auto configuration = kept_configuration();
    configuration["communicatorHostname"] = text;
    const auto as_host = call(
        gateway_, "set_interface_configuration",
        {{"cryptographicInterface", "pcsc"}, {"tool", "kept"}, {"configuration", configuration}});
    EXPECT_EQ(as_host,
              commands::Answer(std::unexpected("Could not store interface configuration")));
  }
  // Has to come before the save below, which adds "other" to a list that expect_kept wants to hold
  // "kept" alone.
  expect_kept();
  // The interface still takes saves.
  EXPECT_EQ(call(gateway_, "set_interface_configuration",
                 {{"cryptographicInterface", "pcsc"},
                  {"tool", "other"},
                  {"configuration", kept_configuration()}}),
            json::Json(nullptr));
}

}  // namespace
}  // namespace tarnwell::gateway
