/*
 * Tests `Uri::parse` with tables of texts: the parts read from accepted ones, the position
 * reported for rejected ones, and the printed form of an error.
 */
#include "communicator/uri.hpp"

#include <gtest/gtest.h>

namespace tarnwell::communicator {
namespace {

TEST(Uri, ParsesHostAndPort) {
  struct Case {
    std::string text;
    std::string host;
    bool ipv6;
    std::optional<std::uint16_t> port;
  };
  // An empty port counts as no port, and a colon in the path starts none. User info and the
  // brackets of an IPv6 address are left out of the host, while its letter case and percent
  // escapes stay as written.
  const std::vector<Case> cases = {
      {"https://localhost:1337", "localhost", false, 1337},
      {"https://127.0.0.1:1337", "127.0.0.1", false, 1337},
      {"https://[::1]:1337", "::1", true, 1337},
      {"https://Host.Example", "Host.Example", false, std::nullopt},
      {"https://host:", "host", false, std::nullopt},
      {"https://user:pw@host:65535/path/x?q=1#frag", "host", false, 65535},
      {"https://a%41b:1", "a%41b", false, 1},
      {"https://a/b:1337", "a", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto uri = Uri::parse(c.text);
    ASSERT_TRUE(uri.has_value()) << c.text << ": " << debug_form::debug(uri.error());
    EXPECT_EQ(uri->scheme(), "https");
    EXPECT_EQ(uri->host(), c.host) << c.text;
    EXPECT_EQ(uri->host_is_ipv6(), c.ipv6) << c.text;
    EXPECT_EQ(uri->port(), c.port) << c.text;
  }
}

TEST(Uri, RejectsWhatTheGrammarDoesNotAllow) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"https://local host:1337", 13},
      {"https://a:b:1337", 10},
      {"https://h:70000", 10},
      {"https://[::1:1337", 8},
      {"https://[zz]:1", 9},
      {"https://[v1.x]:1", 9},
      {"https://[::1]x:1", 13},
      {"https://h%4:1", 9},
      {"https://h%zz:1", 9},
      {"https://h\xC3\xA9:1", 9},
      {"https://h:1/a b", 13},
      {"https://h:1?a\"b", 13},
      {"localhost", 9},
      {"1https://h", 0},
      {"ht tps://h", 2},
  };
  for (const auto& [text, position] : cases) {
    auto uri = Uri::parse(text);
    ASSERT_FALSE(uri.has_value()) << text;
    EXPECT_EQ(uri.error().position, position) << text << ": " << uri.error().reason;
  }
}

TEST(Uri, NamesTheOffendingPlace) {
  EXPECT_EQ(debug_form::debug(Uri::parse("https://a b:1").error()),
            R"(UriError { position: 9, reason: "character not allowed in host" })");
}

}  // namespace
}  // namespace tarnwell::communicator
