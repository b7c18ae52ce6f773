#include "base/ascii.hpp"

#include <gtest/gtest.h>

namespace tarnwell::text {
namespace {

TEST(EqualsIgnoringCase, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"HTTPS", "https", true}, {"Application/JSON", "application/json", true},
      {"", "", true},           {"http", "https", false},
      {"@", "`", false},  // the neighbours of the letters stay apart
      {"[", "{", false},        {"\xC3\x89", "\xC3\xA9", false},  // no folding beyond ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_equals_ignoring_case(c.a, c.b), c.equal) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace tarnwell::text
