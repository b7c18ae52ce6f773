/*
 * Runs get_groups directly, with no gateway in between, and compares its JSON answer, its error
 * text and the lines it logs. A successful case first starts a test server, which fills in host,
 * then stores the certificate of the signing CA under that host, and only then calls run. The
 * error cases need no server: each stores something unusable under a host name, or nothing at all.
 * The run helper turns the callback into a blocking call.
 */
#include "commands/get_groups/get_groups.hpp"

#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "commands/get_groups/test_communicator/test_communicator.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::commands::get_groups {
namespace {

using testing::CertificateAuthority;
using testing::make_group;

struct GetGroups : ::testing::Test {
  testing::TempHome home;
  testing::LogCapture log;
  state::State state;
  CertificateAuthority ca{"Test CA"};

  void SetUp() override {
    ASSERT_TRUE(state.filesystem.ensure_controller_directory_structure_exists().has_value());
  }

  std::filesystem::path certificate_path(const std::string& host) {
    return state.filesystem.construct_certificate_filepath(host).value();
  }
  void store(const std::string& host, const std::string& content) {
    std::ofstream(certificate_path(host), std::ios::binary) << content;
  }

  // Runs the command and checks that it answers exactly once.
  gateway::Answer run(const std::string& host) {
    // The callback shares ownership of the counter and the promise, so a second call that arrives
    // after run has returned still finds both alive.
    auto answers = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<gateway::Answer>>();
    auto future = promise->get_future();
    get_groups(host, state, [answers, promise](gateway::Answer answer) {
      // Only the first answer is passed on, because a second set_value would throw
      // std::future_error; the counter still records the extra call.
      if (++*answers == 1) promise->set_value(std::move(answer));
    });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "get_groups did not answer";
      // Without an answer there is nothing to return, and future.get() below would block for good,
      // so the whole test program stops here.
      std::abort();
    }
    auto answer = future.get();
    EXPECT_EQ(answers->load(), 1);
    return answer;
  }
};

TEST_F(GetGroups, AnswersTheAuthenticationGroupsOfTheStoredHost) {
  std::string host;
  // The explicit length 2 keeps the leading zero byte, which would otherwise end the string at
  // once. Of the two groups only the one made with 1 is expected back; the one made with 2 is left
  // out.
  auto server = testing::start_on_communicator_port(
      ca,
      std::vector{make_group(std::string("\x00\xAB", 2), "first", 1), make_group("\x01", "x", 2)},
      host);
  ASSERT_NE(server, nullptr);
  store(host, ca.certificate_pem());

  const auto answer = run(host);
  ASSERT_TRUE(answer.has_value()) << answer.error() << log.text();
  EXPECT_EQ(json::dump(*answer), R"([{"name":"first","group_id":"0x00AB"}])");
  EXPECT_TRUE(
      log.contains("DEBUG tarnwell::commands::get_groups] Command get_groups for hostname \"" +
                   host + "\" returning [Group { name: \"first\", group_id: \"0x00AB\" }]\n"))
      << log.text();
}

TEST_F(GetGroups, AnswersAnEmptyArrayWithoutAuthenticationGroups) {
  std::string host;
  auto server =
      testing::start_on_communicator_port(ca, std::vector{make_group("\x01", "x", 0)}, host);
  ASSERT_NE(server, nullptr);
  store(host, ca.certificate_pem());
  const auto answer = run(host);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(json::dump(*answer), "[]");
}

TEST_F(GetGroups, AnswersItsErrorStrings) {
  // A folder in the place of the certificate file makes the path exist while reading it fails,
  // which gives the IsADirectory error with code 21.
  std::filesystem::create_directory(certificate_path("folder.example"));
  store("local host", ca.certificate_pem());
  store("127.0.0.1", "no certificate here\n");
  store("127.255.0.1", ca.certificate_pem());
  struct Case {
    std::string host;
    std::string error;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"never.stored", "Couldn't get groups: certificate not present", ""},
      {"folder.example", "Could not read certificate file",
       "ERROR tarnwell::commands::get_groups] Cert reading error: Os { code: 21, kind: "
       "IsADirectory"},
      {"local host", "Couldn't get groups: invalid hostname",
       "ERROR tarnwell::commands::get_groups] Couldn't get groups: UriError { position: 13, "
       "reason: \"character not allowed in host\" }"},
      {"127.0.0.1", "Could not get groups",
       "ERROR tarnwell::commands::get_groups] Couldn't get groups: NoCertificate"},
      // Nothing listens on port 1337 of that address.
      {"127.255.0.1", "Could not get groups",
       "ERROR tarnwell::commands::get_groups] Couldn't get groups: Status { code: Unavailable"},
  };
  for (const auto& c : cases) {
    // The log grows over all cases, so its size before the call marks where this case's own lines
    // begin.
    const std::size_t before = log.text().size();
    const auto answer = run(c.host);
    ASSERT_FALSE(answer.has_value()) << c.host;
    EXPECT_EQ(answer.error(), c.error) << c.host;
    const std::string logged = log.text().substr(before);
    // Searching for an empty string would always succeed, so a case that must log nothing needs
    // this comparison of its own.
    if (c.logged.empty()) {
      EXPECT_EQ(logged, "") << c.host;
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << c.host << ": " << logged;
    }
  }
}

}  // namespace
}  // namespace tarnwell::commands::get_groups
