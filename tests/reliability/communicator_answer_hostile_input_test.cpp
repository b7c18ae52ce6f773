// Hostile answers from a communicator through get_groups: each call is answered, with the groups
// the answer holds or with the command's error, and the command goes on working afterwards.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "communicator/test_communicator/test_communicator.hpp"
#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"

namespace tarnwell::communicator {
namespace {

using testing::RawAnswer;

std::string varint(std::uint64_t value) {
  std::string out;
  for (; value >= 0x80; value >>= 7) out.push_back(static_cast<char>(value | 0x80));
  out.push_back(static_cast<char>(value));
  return out;
}

// One `groups` entry holding `group`.
std::string entry(const std::string& group) { return "\x0A" + varint(group.size()) + group; }

// An authentication group with `name` and the identifier AB.
std::string auth_group(const std::string& name) {
  return entry(std::string("\x0A\x01\xAB\x12", 4) + varint(name.size()) + name + "\x28\x01");
}

std::string repeated(const std::string& part, std::size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

class CommunicatorAnswerHostileInputTest : public testing::CommandFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(filesystem::FileSystem().ensure_controller_directory_structure_exists());
  }
  commands::Answer fetch(const std::string& answer) {
    std::string host;
    auto communicator = testing::start_on_communicator_port(ca_, RawAnswer{answer}, host);
    if (communicator == nullptr) return std::unexpected("no communicator");
    std::ofstream(filesystem::FileSystem().construct_certificate_filepath(host).value())
        << ca_.certificate_pem();
    return testing::call(gateway_, "get_groups", {{"communicatorHostname", host}});
  }
  testing::CertificateAuthority ca_{"Hostile CA"};
};

TEST_F(CommunicatorAnswerHostileInputTest, AnswersWithTheGroupsOrTheError) {
  struct Case {
    const char* what;
    std::string answer;
    // Groups in the reply; -1 for the error "Could not get groups" with the reason.
    long groups;
  };
  const std::vector<Case> cases = {
      {"a million groups", repeated(entry("\x28\x01"), 1'000'000), 1'000'000},
      {"a name of 3 MB", auth_group(std::string(3 << 20, 'n')), 1},
      {"NUL bytes in a name", auth_group(std::string("a\0b", 3)), 1},
      {"over 4 MB", repeated(auth_group("x"), 700'000), -1},
      {"skipped groups nested 100000 deep",
       entry(repeated("\x3B", 100'000) + repeated("\x3C", 100'000)), -1},
      {"a length of 2^63", "\x0A" + varint(1ULL << 63), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = fetch(c.answer);
    if (c.groups < 0) {
      ASSERT_FALSE(reply.has_value());
      EXPECT_TRUE(reply.error().starts_with(
          "Could not get groups\nThe communicator's answer could not be read"))
          << reply.error();
    } else {
      ASSERT_TRUE(reply.has_value()) << reply.error();
      EXPECT_EQ(static_cast<long>(reply->size()), c.groups);
    }
  }
  const auto after = fetch(auth_group("after"));
  EXPECT_EQ(after, testing::json_of(R"([{"name":"after","group_id":"0xAB"}])"));
}

}  // namespace
}  // namespace tarnwell::communicator
