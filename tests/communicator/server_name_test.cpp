/*
 * Table tests for two steps on host names: is_valid_server_name decides which are acceptable, and
 * tls_server_name turns a bracketed or long-form IPv6 address into its plain short form.
 */
#include "communicator/server_name.hpp"

#include <gtest/gtest.h>

namespace tarnwell::communicator {
namespace {

TEST(ServerName, AcceptsDnsNamesAndIpAddressesOnly) {
  // A label may have 63 characters but not 64, and a dot may end a name but not stand alone.
  // Brackets are refused here, so a bracketed address has to pass through tls_server_name first.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"localhost", true},
      {"communicator.example.com", true},
      {"Communicator.Example.", true},
      {"a_b.example", true},
      {"127.0.0.1", true},
      {"::1", true},
      {"2001:db8::7", true},
      {std::string(63, 'a') + ".example", true},
      {"", false},
      {".", false},
      {"local host", false},
      {"a..b", false},
      {"-a.example", false},
      {"a-.example", false},
      {"[::1]", false},
      {"host:1337", false},
      {"a/b", false},
      {"user@host", false},
      {std::string(64, 'a') + ".example", false},
      {std::string(127, 'a') + "." + std::string(127, 'b'), false},
      {std::string("a\0b", 3), false},
      {"h\xC3\xA9", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_server_name(name), valid) << name;
}

TEST(ServerName, TakesIpv6AddressesOutOfBracketsInTheirShortestForm) {
  // What is not an IPv6 address comes back unchanged, brackets included. Explicit lengths keep the
  // null bytes, at which a C string parser would stop early and see a valid address.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[::1]", "::1"},
      {"[0:0:0:0:0:0:0:1]", "::1"},
      {"2001:DB8:0::7", "2001:db8::7"},
      {"[::ffff:127.0.0.1]", "::ffff:127.0.0.1"},
      {"localhost", "localhost"},
      {"127.0.0.1", "127.0.0.1"},
      {"[127.0.0.1]", "[127.0.0.1]"},
      {"[localhost]", "[localhost]"},
      {"[::1", "[::1"},
      {"[]", "[]"},
      {std::string("[::1]\0", 6), std::string("[::1]\0", 6)},
      {std::string("[::1\0]", 6), std::string("[::1\0]", 6)},
  };
  for (const auto& [hostname, server_name] : cases) {
    EXPECT_EQ(tls_server_name(hostname), server_name) << hostname;
  }
}

}  // namespace
}  // namespace tarnwell::communicator
