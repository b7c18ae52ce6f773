/*
 * Saves and removes tool entries through the gateway and compares what `get_configured_tools` then
 * lists. A tool travels as JSON: null for the entry that is bound to no tool, a string for a named
 * one.
 */
#include "commands/tool_configurations.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"
#include "support/log_capture.hpp"

namespace tarnwell::commands {
namespace {

using testing::call;

class ToolConfigurationsTest : public testing::CommandFixture, public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void save(json::Json tool) {
    ASSERT_EQ(
        call(gateway_, "set_interface_configuration",
             {{"cryptographicInterface", "pcsc"},
              {"tool", std::move(tool)},
              {"configuration",
               {{"isEnabled", true}, {"communicatorHostname", "h"}, {"selectedGroup", "0x01"}}}}),
        json::Json(nullptr));
  }
  void remove(json::Json tool) {
    ASSERT_EQ(call(gateway_, "remove_interface_configuration",
                   {{"cryptographicInterface", "pcsc"}, {"tool", std::move(tool)}}),
              json::Json(nullptr));
  }
  // The listed tools, sorted: their order carries no meaning.
  std::vector<json::Json> tools(std::string_view interface = "pcsc") {
    auto answer = call(gateway_, "get_configured_tools", {{"cryptographicInterface", interface}});
    EXPECT_TRUE(answer.has_value() && answer->is_array());
    // The EXPECT above does not stop the function, so this return keeps the lines below from
    // reading an absent answer.
    if (!answer.has_value() || !answer->is_array()) return {};
    std::vector<json::Json> listed(answer->begin(), answer->end());
    // JSON values order null before strings, which is why the expected lists start with nullptr,
    // then "", then "a".
    std::ranges::sort(listed);
    return listed;
  }
};

TEST_F(ToolConfigurationsTest, ListsTheAnyEntryAsNullAndEachToolOnce) {
  EXPECT_EQ(tools(), std::vector<json::Json>{});
  save(nullptr);
  EXPECT_EQ(tools(), std::vector<json::Json>{nullptr});
  save("a");
  save("");
  save("a");
  // Four saves give three entries: the second "a" overwrites the first, while "" is a tool of its
  // own and not the null entry.
  EXPECT_EQ(tools(), (std::vector<json::Json>{nullptr, "", "a"}));
  // Entries belong to one interface, so those saved for pcsc do not show here.
  EXPECT_EQ(tools("cryptoki"), std::vector<json::Json>{});
}

TEST_F(ToolConfigurationsTest, RemovingTheLastToolLeavesAnEmptyList) {
  save("a");
  save(nullptr);
  remove("a");
  EXPECT_EQ(tools(), std::vector<json::Json>{nullptr});
  remove(nullptr);
  EXPECT_EQ(tools(), std::vector<json::Json>{});
}

TEST_F(ToolConfigurationsTest, LogsTheListAtDebugLevel) {
  save(nullptr);
  // Created after the save, so it captures the listing alone. The null entry is logged as `None`.
  testing::LogCapture log("tarnwell::commands=debug");
  tools();
  EXPECT_TRUE(
      log.contains("DEBUG tarnwell::commands::tool_configurations] command get_configured_tools "
                   "for Pcsc, returning [None]\n"))
      << log.text();
}

}  // namespace
}  // namespace tarnwell::commands
