/*
 * Tests the commands that save, read, remove and list interface configurations, with each call
 * going through the gateway and its answer compared as JSON or as an error text. An entry belongs
 * to a pair of interface and tool, where a null tool is a key of its own. The small builders at
 * the top make the arguments. The fixture's tests save and read back through a working store,
 * while the CommandRepositoryFailureTest cases build their own gateway on a repository that fails.
 */
#include "commands/interface_configuration.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"
#include "support/log_capture.hpp"

namespace tarnwell::commands {
namespace {

using testing::call;
using testing::json_of;

// The host is fixed to "h", so the tests vary just the group and the enabled flag. The group is
// passed on as written, which lets a test send text that is not valid hexadecimal.
json::Json configuration(std::string_view selected_group, bool enabled = true) {
  return {{"isEnabled", enabled}, {"communicatorHostname", "h"}, {"selectedGroup", selected_group}};
}

// The tool is JSON and not a string because null is a valid value: it addresses the entry that
// belongs to no particular tool.
json::Json args(std::string_view interface, json::Json tool) {
  return {{"cryptographicInterface", interface}, {"tool", std::move(tool)}};
}

json::Json set_args(std::string_view interface, json::Json tool, json::Json config) {
  auto out = args(interface, std::move(tool));
  out["configuration"] = std::move(config);
  return out;
}

class InterfaceConfigurationTest : public testing::CommandFixture, public ::testing::Test {};

TEST_F(InterfaceConfigurationTest, ReadsBackWhatWasSavedWithUpperCaseDigits) {
  ASSERT_EQ(call(gateway_, "set_interface_configuration",
                 set_args("cryptoki", "a", configuration("0x0a1b"))),
            json::Json(nullptr));
  // The group was sent as 0x0a1b and comes back as 0x0A1B, so the answer is written anew from the
  // decoded bytes and does not repeat the page's text.
  EXPECT_EQ(call(gateway_, "get_interface_configuration", args("cryptoki", "a")),
            json_of(R"({"isEnabled":true,"communicatorHostname":"h","selectedGroup":"0x0A1B"})"));
  // Saving again replaces it; "0x" alone is an empty group.
  ASSERT_EQ(call(gateway_, "set_interface_configuration",
                 set_args("cryptoki", "a", configuration("0x", false))),
            json::Json(nullptr));
  EXPECT_EQ(call(gateway_, "get_interface_configuration", args("cryptoki", "a")),
            configuration("0x", false));
  // The same tool name under another interface finds nothing, since the interface is part of the
  // key.
  EXPECT_EQ(call(gateway_, "get_interface_configuration", args("pcsc", "a")), json::Json(nullptr));
}

TEST_F(InterfaceConfigurationTest, LoadsNoAnyEntryForAToolWithoutItsOwn) {
  ASSERT_EQ(call(gateway_, "set_interface_configuration",
                 set_args("pcsc", nullptr, configuration("0x01"))),
            json::Json(nullptr));
  // Only the entry with the null tool exists. Asking for tool b must answer null and not hand out
  // that entry in its place; the next call shows that it is there when asked for by null.
  EXPECT_EQ(call(gateway_, "get_interface_configuration", args("pcsc", "b")), json::Json(nullptr));
  EXPECT_EQ(call(gateway_, "get_interface_configuration", args("pcsc", nullptr)),
            configuration("0x01"));
}

TEST_F(InterfaceConfigurationTest, RemovesAndAnswersNullEvenWhenNothingWasSaved) {
  // Removing an entry that was never saved counts as success, with the same null answer as a real
  // removal.
  EXPECT_EQ(call(gateway_, "remove_interface_configuration", args("webauthn", "never")),
            json::Json(nullptr));
  ASSERT_EQ(call(gateway_, "set_interface_configuration",
                 set_args("webauthn", nullptr, configuration("0x01"))),
            json::Json(nullptr));
  EXPECT_EQ(call(gateway_, "remove_interface_configuration", args("webauthn", nullptr)),
            json::Json(nullptr));
  // Null here means that no entry is left, so the removal did reach the entry with the null tool.
  EXPECT_EQ(call(gateway_, "get_interface_configuration", args("webauthn", nullptr)),
            json::Json(nullptr));
}

TEST_F(InterfaceConfigurationTest, StoresNothingForAnUndecodableGroup) {
  struct Case {
    const char* selected_group;
    const char* logged;
    const char* reason;
  };
  for (const Case& c : {
           // A single character cannot hold the two of the 0x prefix, so the log says TooShort,
           // while the page is told about the missing prefix.
           Case{"0", "TooShort", "The group id \"0\" does not start with 0x."},
           Case{"0xabc", "OddLength",
                "The group id \"0xabc\" has an odd number of hexadecimal digits; every byte "
                "takes two."},
           Case{"0x0g", "NotHexadecimal",
                "The group id \"0x0g\" holds a character that is not a hexadecimal digit."},
           Case{"0\xc3\xa9"
                "00",
                "SplitCharacter",
                "The group id \"0\xc3\xa9"
                "00\" does not start with 0x."},
       }) {
    // A fresh capture for each case keeps a line logged by an earlier one from satisfying the
    // check.
    testing::LogCapture log;
    EXPECT_EQ(call(gateway_, "set_interface_configuration",
                   set_args("cryptoki", "a", configuration(c.selected_group))),
              Answer(std::unexpected(std::string("Could not store interface configuration\n") +
                                     c.reason)))
        << c.logged;
    EXPECT_TRUE(log.contains(
        fmt::format("ERROR tarnwell::commands::interface_configuration] {}\n", c.logged)))
        << log.text();
    // Both ways of looking are tried: reading the entry itself and listing the interface's tools.
    // A refused group must leave neither a configuration nor a tool name behind.
    EXPECT_EQ(call(gateway_, "get_interface_configuration", args("cryptoki", "a")),
              json::Json(nullptr));
    EXPECT_EQ(call(gateway_, "get_configured_tools", {{"cryptographicInterface", "cryptoki"}}),
              json::Json::array());
  }
}

TEST_F(InterfaceConfigurationTest, LogsCallsAndResultsAtDebugLevel) {
  testing::LogCapture log("tarnwell::commands=debug");
  ASSERT_TRUE(call(gateway_, "set_interface_configuration",
                   set_args("cryptoki", "a", configuration("0x0a"))));
  ASSERT_TRUE(call(gateway_, "get_interface_configuration", args("cryptoki", "a")));
  // No entry exists for the null tool, yet the assertion holds: it asks whether the call
  // succeeded, and a null answer is a success. This call produces the "returning None" line below.
  ASSERT_TRUE(call(gateway_, "get_interface_configuration", args("cryptoki", nullptr)));
  ASSERT_TRUE(call(gateway_, "remove_interface_configuration", args("cryptoki", "a")));
  const std::string prefix = "DEBUG tarnwell::commands::interface_configuration] ";
  // The set command logs the group as the page sent it, 0x0a, while the get command logs the
  // stored form, 0x0A. The trailing newline added in the check makes sure that nothing follows the
  // expected text.
  for (const std::string line : {
           "Command set_interface_configuration for interface 'Cryptoki' and tool 'Some(\"a\")' "
           "and "
           "configuration: FrontEndInterfaceConfiguration { isEnabled: true, communicatorHostname: "
           "\"h\", selectedGroup: \"0x0a\" }",
           "Command set_interface_configuration for Cryptoki and Some(\"a\")",
           "Command get_interface_configuration for interface 'Cryptoki' and tool 'Some(\"a\")', "
           "returning Some(FrontEndInterfaceConfiguration { isEnabled: true, communicatorHostname: "
           "\"h\", selectedGroup: \"0x0A\" })",
           "Command get_interface_configuration for interface 'Cryptoki' and tool 'None', "
           "returning None",
           "Command remove_interface_configuration for interface 'Cryptoki' and tool 'Some(\"a\")'",
       }) {
    EXPECT_TRUE(log.contains(prefix + line + "\n")) << line << "\n" << log.text();
  }
  EXPECT_EQ(log.text().find("INFO"), std::string::npos) << log.text();
}

TEST(CommandRepositoryFailureTest, AnswersEachCommandsFixedTextAndLogsTheCause) {
  // This repository fails with Store("boom"), which belongs in the log only; the page gets the
  // fixed text of the command.
  const State state{std::make_shared<testing::FailingRepo>(), nullptr, filesystem::FileSystem()};
  gateway::Gateway gateway(state);
  struct Case {
    const char* command;
    json::Json args;
    const char* answer;
    const char* target;
  };
  // The target is the last part of the logger's name. It differs for get_configured_tools, which
  // logs under tool_configurations.
  const std::vector<Case> cases = {
      {"set_interface_configuration", set_args("pcsc", nullptr, configuration("0x01")),
       "Could not store interface configuration", "interface_configuration"},
      {"get_interface_configuration", args("pcsc", nullptr),
       "Could not get interface configuration", "interface_configuration"},
      {"remove_interface_configuration", args("pcsc", nullptr),
       "Could not get interface configuration", "interface_configuration"},
      {"get_configured_tools",
       {{"cryptographicInterface", "pcsc"}},
       "Couldn't get configured tools",
       "tool_configurations"},
  };
  for (const Case& c : cases) {
    testing::LogCapture log;
    // No write_reason is set on this repository, so the answer must equal the fixed text exactly,
    // without a second line.
    EXPECT_EQ(call(gateway, c.command, c.args), Answer(std::unexpected(c.answer))) << c.command;
    EXPECT_TRUE(
        log.contains(fmt::format("ERROR tarnwell::commands::{}] Store(\"boom\")\n", c.target)))
        << log.text();
  }
}

// The page shows the second line under the field: what went wrong with the store and what to do.
TEST(CommandRepositoryFailureTest, AFailedWriteAnswersItsReasonOnASecondLine) {
  // The test keeps its own pointer to the repository, so it can set the reason before the calls
  // and compare with the same string afterwards.
  auto repo = std::make_shared<testing::FailingRepo>();
  repo->write_reason =
      "The configuration store in /h/store could not be written: the disk is full.";
  gateway::Gateway gateway(State{repo, nullptr, filesystem::FileSystem()});
  // Only the commands that change the store are listed, since the reason tells why a write failed.
  const std::pair<const char*, json::Json> writes[] = {
      {"set_interface_configuration", set_args("pcsc", nullptr, configuration("0x01"))},
      {"remove_interface_configuration", args("pcsc", nullptr)},
  };
  for (const auto& [command, arguments] : writes) {
    const Answer answer = call(gateway, command, arguments);
    ASSERT_FALSE(answer.has_value()) << command;
    // Checks the end of the answer, including the newline that puts the reason on a line of its
    // own; the first line is covered by the test above.
    EXPECT_TRUE(answer.error().ends_with("\n" + repo->write_reason)) << answer.error();
  }
}

}  // namespace
}  // namespace tarnwell::commands
