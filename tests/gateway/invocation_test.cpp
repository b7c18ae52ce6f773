/*
 * Checks how parse_invocation turns the text of an invoke message into a command name and a JSON
 * object of arguments, or into an error string. Separate tests cover well-formed messages, nesting
 * beyond the limit, and the other refusals. They share no state, so their order does not matter.
 */
#include "gateway/invocation.hpp"

#include <gtest/gtest.h>

namespace tarnwell::gateway {
namespace {

TEST(ParseInvocation, ReadsTheCommandAndItsArguments) {
  auto call = parse_invocation(R"({"cmd": "get_groups", "args": {"communicatorHostname": "h"}})");
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->command, "get_groups");
  EXPECT_EQ(call->args, json::Json::parse(R"({"communicatorHostname": "h"})"));

  // Leaving args out gives an empty object, while an explicit null is refused, as the last test
  // shows.
  auto bare = parse_invocation(R"({"cmd": "get_configured_tools"})");
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(bare->args, json::Json::object());

  // A record among the arguments, with a list in it: as deep as a call may go.
  auto deepest = parse_invocation(R"({"cmd": "x", "args": {"record": {"list": [1]}}})");
  ASSERT_TRUE(deepest.has_value()) << deepest.error();
}

TEST(ParseInvocation, RefusesMessagesNestedDeeperThanACallGoes) {
  const std::string too_deep = "Malformed invoke message: nested deeper than 4 levels";
  // Deep enough that a parser which recursed once per level would be likely to run out of stack
  // before it could report an error.
  const std::size_t depth = 200'000;
  const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  const std::string objects = [&] {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    return text + "1" + std::string(depth, '}');
  }();
  // Each brace or bracket counts as one level. The first message opens itself, args, record, list
  // and an inner list: five, one too many. An empty object at the fifth level is refused as well.
  const std::vector<std::string> messages = {
      R"({"cmd": "x", "args": {"record": {"list": [[1]]}}})",
      R"({"cmd": "x", "args": {"a": {"b": {"c": {}}}}})",
      R"({"cmd": "x", "args": )" + arrays + "}",
      arrays,
      objects,
      // Refused where the depth is passed, before the rest is even read.
      R"({"cmd": "x", "args": {"a": {"b": [[)",
  };
  for (const std::string& message : messages) {
    auto call = parse_invocation(message);
    ASSERT_FALSE(call.has_value()) << message.substr(0, 60);
    EXPECT_EQ(call.error(), too_deep) << message.substr(0, 60);
  }
}

TEST(ParseInvocation, RejectsEveryOtherMessageWithItsReason) {
  // The second text is a prefix of the error: where it ends in a colon and a space, the rest is
  // left open. A repeated cmd is refused; neither value wins.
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
