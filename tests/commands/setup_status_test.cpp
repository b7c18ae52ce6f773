/*
 * Checks the answers of `check_communicators` and `get_setup_status` through the gateway. Hosts
 * are configured with the gateway's own command, and certificates are written to the path that
 * FileSystem names for a host. The fetches meet a running communicator, a port where nothing
 * listens and a host without a stored certificate.
 */
#include "commands/setup_status.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "communicator/test_communicator/test_communicator.hpp"
#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"

namespace tarnwell::commands {
namespace {

using testing::CertificateAuthority;
using testing::make_group;

// CommandFixture is the first base, so it is complete before `filesystem` is built.
struct SetupStatus : testing::CommandFixture, ::testing::Test {
  filesystem::FileSystem filesystem;
  CertificateAuthority ca{"Test CA"};

  void SetUp() override {
    // `store` opens files below these folders, and an ofstream creates no missing folder.
    ASSERT_TRUE(filesystem.ensure_controller_directory_structure_exists().has_value());
  }

  // Only interface, tool and host vary; the entry is saved as enabled, with group 0x01.
  void configure(const std::string& interface, const std::string& tool, const std::string& host) {
    const auto saved = testing::call(
        gateway_, "set_interface_configuration",
        {{"cryptographicInterface", interface},
         {"tool", tool},
         {"configuration",
          {{"isEnabled", true}, {"communicatorHostname", host}, {"selectedGroup", "0x01"}}}});
    ASSERT_TRUE(saved.has_value()) << saved.error();
  }
  void store(const std::string& host, const std::string& content) {
    // The unnamed stream is closed at the end of the statement, so the content is on file before
    // the next command reads it.
    std::ofstream(filesystem.construct_certificate_filepath(host).value()) << content;
  }
};

TEST_F(SetupStatus, ChecksEachConfiguredCommunicatorWithTheFetchsReason) {
  std::string host;
  // Fills in `host`. The configuration has no field for a port, so the server must listen on the
  // one that communicators use.
  auto server = testing::start_on_communicator_port(
      ca, std::vector{make_group("\x01", "first", 1), make_group("\x02", "second", 1)}, host);
  ASSERT_NE(server, nullptr);
  store(host, ca.certificate_pem());
  configure("pcsc", "ssh", host);
  configure("cryptoki", "firefox", host);  // the same host is fetched once
  configure("cryptoki", "thunderbird", "zz-no-certificate.example");
  // Nothing listens there; the fetch's own reason is shown.
  const CertificateAuthority other("Other CA");
  configure("webauthn", "any", "127.0.0.1");
  // Without a stored certificate this host would end as "no certificate stored" and no connection
  // would be tried.
  store("127.0.0.1", other.certificate_pem());

  const auto answer = testing::call(gateway_, "check_communicators", json::Json::object());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Four entries give three outcomes, because two of them share a host. The size is checked on the
  // answer itself, since the map below would hide a repeated name.
  ASSERT_EQ(answer->size(), 3u) << json::dump(*answer);
  std::map<std::string, json::Json> by_name;
  for (const auto& outcome : *answer) by_name[outcome["name"]] = outcome;

  EXPECT_EQ(by_name["groups of " + host]["status"], "ok");
  EXPECT_EQ(by_name["groups of " + host]["detail"], "2 groups");
  EXPECT_EQ(by_name["groups of zz-no-certificate.example"]["detail"], "no certificate stored");
  const auto& wrong = by_name["groups of 127.0.0.1"];
  EXPECT_EQ(wrong["status"], "failed");
  EXPECT_EQ(wrong["detail"], "The host could not be reached: the connection was refused.") << wrong;
  EXPECT_FALSE(wrong["fix"].get<std::string>().empty());
}

TEST_F(SetupStatus, AnswersAtOnceWithoutCommunicators) {
  const auto answer = testing::call(gateway_, "check_communicators", json::Json::object());
  ASSERT_TRUE(answer.has_value());
  // With nothing configured the answer is an empty array, neither null nor an error.
  EXPECT_EQ(*answer, json::Json::array());
}

TEST_F(SetupStatus, TheStatusListsTheStoredCertificateOfEachHost) {
  configure("pcsc", "ssh", "a.example");
  store("a.example", ca.certificate_pem());
  const auto answer = testing::call(gateway_, "get_setup_status", json::Json::object());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The list can hold other checks too; without the flag the loop would pass when the
  // certificate's entry is absent.
  bool found = false;
  for (const auto& outcome : (*answer)["checks"]) {
    if (outcome["name"] == "certificate of a.example") {
      found = true;
      EXPECT_NE(outcome["detail"].get<std::string>().find("CN=Test CA"), std::string::npos);
    }
  }
  EXPECT_TRUE(found) << json::dump(*answer);
  EXPECT_TRUE((*answer)["seen_tools"].is_object());
}

}  // namespace
}  // namespace tarnwell::commands
