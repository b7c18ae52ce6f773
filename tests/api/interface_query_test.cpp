/*
 * Checks how parse() turns a raw query string into an optional tool name, and that a second tool
 * field is an error.
 */
#include "api/interface_query.hpp"

#include <gtest/gtest.h>

namespace tarnwell::api {
namespace {

TEST(InterfaceQuery, DecodesTheToolLikeAFormDecoder) {
  // No value means the field is absent, while "" means it is there and empty. A broken escape such
  // as %zz stays as written.
  const std::vector<std::pair<std::string, config::Tool>> cases = {
      {"", std::nullopt},
      {"tools=x&Tool=y", std::nullopt},
      {"tool=", ""},
      {"&&tool=x&&", "x"},
      {"tool=a=b", "a=b"},
      {"t%6Fol=x", "x"},
      {"tool=%E2%82%AC+1", "\u20AC 1"},
      {"tool=100%", "100%"},
      {"tool=%zz%4", "%zz%4"},
      {"tool=%FF", "\uFFFD"},
      {"tool=%00", std::string(1, '\0')},
  };
  for (const auto& [query, tool] : cases) {
    EXPECT_EQ(parse(query).value(), InterfaceQuery{tool}) << query;
  }
}

TEST(InterfaceQuery, RejectsARepeatedTool) {
  // Keys are compared after decoding, so t%6Fol counts as a second tool.
  for (const std::string query : {"tool=a&tool=a", "tool&tool", "tool=a&x=1&t%6Fol=b"}) {
    EXPECT_EQ(parse(query).error(), "duplicate field `tool`") << query;
  }
}

}  // namespace
}  // namespace tarnwell::api
