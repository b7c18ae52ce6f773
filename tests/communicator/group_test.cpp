/*
 * Pins the exact text forms of a group: the hex id made from raw identifier bytes, and its JSON
 * and debug output.
 */
#include "communicator/group.hpp"

#include <gtest/gtest.h>

namespace tarnwell::communicator {
namespace {

TEST(Group, WritesIdentifiersAsUpperCaseHex) {
  // An explicit length keeps the leading zero byte, which would otherwise end the C string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "0x"},
      {std::string("\x00\xAB", 2), "0x00AB"},
      {"\x0A\xFF", "0x0AFF"},
      {"\x01\x23\x45\x67\x89\xAB\xCD\xEF", "0x0123456789ABCDEF"},
  };
  for (const auto& [identifier, id] : cases) EXPECT_EQ(group_id_from_identifier(identifier), id);
}

TEST(Group, HasItsJsonAndDebugForms) {
  const Group group{"Team \"A\"", "0x0A"};
  EXPECT_EQ(json::dump(to_json(group)), R"({"name":"Team \"A\"","group_id":"0x0A"})");
  EXPECT_EQ(debug_form::debug(group), R"(Group { name: "Team \"A\"", group_id: "0x0A" })");
}

}  // namespace
}  // namespace tarnwell::communicator
