#include "gateway/invocation.hpp"

#include <gtest/gtest.h>

namespace tarnwell::gateway {
namespace {

TEST(ParseInvocation, ReadsTheCommandAndItsArguments) {
  auto call = parse_invocation(R"({"cmd": "get_groups", "args": {"communicatorHostname": "h"}})");
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->command, "get_groups");
  EXPECT_EQ(call->args, json::Json::parse(R"({"communicatorHostname": "h"})"));

  auto bare = parse_invocation(R"({"cmd": "get_configured_tools"})");
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(bare->args, json::Json::object());
}

TEST(ParseInvocation, RejectsEveryOtherMessageWithItsReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Malformed invoke message: "},
      {"[1]", "Malformed invoke message: invalid type: "},
      {R"({"args": {}})", "Malformed invoke message: missing key cmd"},
      {R"({"cmd": null})", "Malformed invoke message: cmd: invalid type: null"},
      {R"({"cmd": "x", "args": null})", "Malformed invoke message: args: invalid type: null"},
      {R"({"cmd": "x", "args": [1]})", "Malformed invoke message: args: invalid type: "},
      {R"({"cmd": "x", "cmd": "y"})", "Malformed invoke message: "},
  };
  for (const auto& [message, error] : cases) {
    auto call = parse_invocation(message);
    ASSERT_FALSE(call.has_value()) << message;
    EXPECT_TRUE(call.error().starts_with(error)) << message << ": " << call.error();
  }
}

}  // namespace
}  // namespace tarnwell::gateway
