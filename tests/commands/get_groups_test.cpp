/*
 * Tests get_groups as called through the gateway, from the stored or chosen certificate file to
 * the answer and the log lines. The fixture writes certificates into the store and run makes the
 * call. Where a server takes part, it has to start first, because the start helper fills in the
 * host under which the certificate is then stored. The timeout test alone goes round the gateway
 * and calls get_groups_within, so that it can set a short limit.
 */
#include "commands/get_groups.hpp"

#include <filesystem>
#include <fstream>
#include <future>
#include <ranges>
#include <regex>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "communicator/test_communicator/test_communicator.hpp"
#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"
#include "support/log_capture.hpp"

namespace tarnwell::communicator {
namespace {

using testing::CertificateAuthority;
using testing::make_group;

// The command as the page calls it, through the product's gateway.
struct GetGroups : testing::CommandFixture, ::testing::Test {
  testing::LogCapture log;
  filesystem::FileSystem filesystem;
  // The name given here comes back in an error text as "CN=Test CA", which
  // TrustsAChosenFileInsteadOfTheStoredOne compares word for word.
  CertificateAuthority ca{"Test CA"};

  // An ofstream creates a file but no folders, so the directory structure has to stand before
  // store writes its first certificate.
  void SetUp() override {
    ASSERT_TRUE(filesystem.ensure_controller_directory_structure_exists().has_value());
  }

  std::filesystem::path certificate_path(const std::string& host) {
    return filesystem.construct_certificate_filepath(host).value();
  }
  // The stream is a temporary that closes at the end of the statement, so the content is in the
  // file before a following run reads it. Binary mode keeps the bytes as they are.
  void store(const std::string& host, const std::string& content) {
    std::ofstream(certificate_path(host), std::ios::binary) << content;
  }
  commands::Answer run(const std::string& host) {
    return testing::call(gateway_, "get_groups", {{"communicatorHostname", host}});
  }
  // Takes JSON instead of a string so that a test can also pass null, which is a different case
  // from leaving the argument out as run does.
  commands::Answer run_with(const std::string& host, const json::Json& certificate_path) {
    return testing::call(gateway_, "get_groups",
                         {{"communicatorHostname", host}, {"certificatePath", certificate_path}});
  }
  // Every call writes the same chosen.pem and truncates it, so a path returned earlier then leads
  // to the newer content. Use each path before asking for the next one.
  std::string chosen_file(const std::string& content) {
    const auto path = home_.path() / "chosen.pem";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path.string();
  }
};

TEST_F(GetGroups, AnswersTheAuthenticationGroupsOfTheStoredHost) {
  std::string host;
  // The id bytes 00 AB must come back as "0x00AB", leading zero byte included; the length 2 keeps
  // that byte from ending the string. The group made with 2 must be missing from the answer.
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
  // The only group is made with 0, so it is left out and the answer is an empty array, not null
  // and not an error.
  auto server =
      testing::start_on_communicator_port(ca, std::vector{make_group("\x01", "x", 0)}, host);
  ASSERT_NE(server, nullptr);
  store(host, ca.certificate_pem());
  const auto answer = run(host);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(json::dump(*answer), "[]");
}

TEST_F(GetGroups, AnswersItsErrorStrings) {
  // The folder takes the exact path where the certificate file would be, so the lookup finds
  // something there but cannot read it as a file.
  std::filesystem::create_directory(certificate_path("folder.example"));
  store("local host", ca.certificate_pem());
  store("127.0.0.1", "no certificate here\n");
  store("127.255.0.1", ca.certificate_pem());
  struct Case {
    std::string host;
    std::string error;
    std::string logged;
  };
  // The cases fail at successive points: no file, an unreadable one, a host name that cannot form
  // a URI, a file without a certificate, and a refused connection. Position 13 in the URI error,
  // counted from zero, is the space: it has offset 5 in "local host", with 8 characters in front
  // of the host.
  const std::vector<Case> cases = {
      {"never.stored", "Couldn't get groups: certificate not present", ""},
      {"folder.example",
       "Could not read certificate file\n" + certificate_path("folder.example").string() +
           " is a folder, not a regular file.",
       "ERROR tarnwell::commands::get_groups] Cert reading error: NotARegularFile(\"" +
           certificate_path("folder.example").string() + "\", \"a folder\")"},
      {"local host", "Couldn't get groups: invalid hostname",
       "ERROR tarnwell::commands::get_groups] Couldn't get groups: UriError { position: 13, "
       "reason: \"character not allowed in host\" }"},
      {"127.0.0.1", "Could not get groups\nThe certificate file holds no certificate.",
       "ERROR tarnwell::commands::get_groups] Couldn't get groups: NoCertificate"},
      // Nothing listens on port 1337 of that address.
      {"127.255.0.1",
       "Could not get groups\nThe host could not be reached: the connection was refused.",
       "ERROR tarnwell::commands::get_groups] Couldn't get groups: Status { code: Unavailable"},
  };
  for (const auto& c : cases) {
    const std::size_t before = log.text().size();
    const auto answer = run(c.host);
    ASSERT_FALSE(answer.has_value()) << c.host;
    EXPECT_EQ(answer.error(), c.error) << c.host;
    const std::string logged = log.text().substr(before);
    // An empty expectation means that the call must log nothing at all; find would accept any text
    // for it.
    if (c.logged.empty()) {
      EXPECT_EQ(logged, "") << c.host;
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << c.host << ": " << logged;
    }
  }
}

// One line of its own with the reason; of gRPC's own lines only its errors (a failed TLS
// handshake says so once more), and its notes on the connection only when asked for.
TEST_F(GetGroups, AFailedFetchWritesOneLineOfItsOwn) {
  // Nothing listens on port 1337 of that address.
  store("127.255.0.1", ca.certificate_pem());
  // A communicator whose certificate the stored one does not vouch for.
  std::string host;
  auto server =
      testing::start_on_communicator_port(ca, std::vector{make_group("\x01", "x", 1)}, host);
  ASSERT_NE(server, nullptr);
  // The server's certificate is signed by Test CA, but the file stored for its host holds Other
  // CA, so the connection is made and the TLS handshake then fails.
  store(host, CertificateAuthority("Other CA").certificate_pem());
  // The certificate part is optional, so the one pattern fits both the refused connection and the
  // untrusted certificate. As regex_match has to cover the whole line, extra text at its end would
  // fail too.
  const std::regex ours(
      R"(\[[^\]]+ ERROR tarnwell::commands::get_groups\] Couldn't get groups: Status \{ code: )"
      R"(Unavailable, message: "[^\n]+"(, certificate: CertificateProblem \{ [^\n]+ \})? \})");
  const std::regex grpc_error(R"(\[[^\]]+ ERROR grpc\] [^\n]+)");
  struct Case {
    std::string host;
    std::size_t lines;
  };
  // The refused connection logs just the command's own line. The failed handshake logs 2: that
  // line and one error from gRPC.
  for (const Case& c : {Case{"127.255.0.1", 1}, Case{host, 2}}) {
    const std::size_t before = log.text().size();
    ASSERT_FALSE(run(c.host).has_value());
    const std::string logged = log.text().substr(before);
    std::size_t own = 0;
    std::size_t lines = 0;
    for (auto line : std::views::split(std::string_view(logged), '\n')) {
      const std::string text(line.begin(), line.end());
      // The log ends with a newline, so the split yields an empty last piece, which must not count
      // as a line.
      if (text.empty()) continue;
      ++lines;
      if (std::regex_match(text, ours)) {
        ++own;
      } else {
        EXPECT_TRUE(std::regex_match(text, grpc_error)) << c.host << ": " << text;
      }
    }
    EXPECT_EQ(own, 1u) << c.host << ": " << logged;
    EXPECT_EQ(lines, c.lines) << c.host << ": " << logged;
  }

  // A second capture with gRPC's debug level switched on repeats the refused call. The notes that
  // the loop above would have rejected must now be there.
  testing::LogCapture verbose("grpc=debug");
  ASSERT_FALSE(run("127.255.0.1").has_value());
  EXPECT_TRUE(verbose.contains(" INFO  grpc] ")) << verbose.text();
}

TEST_F(GetGroups, FailsAndLogsTimedOutWhenTheCommunicatorNeverAnswers) {
  std::string host;
  auto server = testing::start_on_communicator_port(
      ca, testing::RawAnswer{.bytes = "", .never_answers = true}, host);
  ASSERT_NE(server, nullptr);
  store(host, ca.certificate_pem());

  // If the wait below runs out, the assertion leaves the test while the call may still be pending.
  // The callback holds its own share of the promise, so a late answer does not touch freed memory.
  auto promise = std::make_shared<std::promise<commands::Answer>>();
  auto answer = promise->get_future();
  // The 300 ms given here must show up both in the answer's text and in the logged TimedOut value.
  // With std::nullopt as the path, the stored certificate is used.
  commands::get_groups_within(std::chrono::milliseconds(300), host, std::nullopt, commands::State{},
                              [promise](commands::Answer a) { promise->set_value(std::move(a)); });
  // Only a guard against a hang.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(
      answer.get(),
      commands::Answer(std::unexpected(
          "Could not get groups\nThe communicator did not answer within 300 ms. Check that it is "
          "running and that this computer can reach it, then try again.")));
  EXPECT_TRUE(
      log.contains("ERROR tarnwell::commands::get_groups] Couldn't get groups: "
                   "TimedOut(\"timed out after 300 ms\")\n"))
      << log.text();
}

TEST_F(GetGroups, ReachesABracketedIpv6Communicator) {
  std::unique_ptr<testing::TestCommunicator> server;
  // The port is fixed and another run may hold it for a moment.
  for (int attempt = 0; attempt < 50 && !server; ++attempt) {
    // The first attempt starts at once and each later one waits 100 ms, so 50 attempts spend at
    // most 49 pauses, about 4.9 seconds, before the test gives up.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The certificate is issued for ::1 without brackets, while the host name used for listening,
    // storing and calling carries them. The call succeeds only if the two forms are matched.
    server = testing::TestCommunicator::start({ca.issue({}, {"::1"}),
                                               std::vector{make_group("\x06", "six", 1)}, "[::1]",
                                               std::stoi(commands::QUORVEX_GRPC_PORT)});
    // This second start names no port. If it fails as well, the address itself is unusable and the
    // test is skipped; if it works, only the fixed port was taken and the loop tries again.
    if (!server && !testing::TestCommunicator::start({ca.issue({}, {"::1"}), {}, "[::1]"})) {
      GTEST_SKIP() << "no IPv6 loopback address";
    }
  }
  ASSERT_NE(server, nullptr) << "[::1]:1337 stays taken";
  store("[::1]", ca.certificate_pem());
  EXPECT_EQ(run("[::1]"), testing::json_of(R"([{"name":"six","group_id":"0x06"}])")) << log.text();
}

// A DNS label may have at most 63 characters, so the name is made of three full labels, three dots
// and a rest of 47: 3 * 63 + 3 + 47 = 239. The suffix adds 16, which reaches 255, the usual limit
// for one file name on Linux.
TEST_F(GetGroups, LoadsTheCertificateOfTheLongestHostNameTheFolderHolds) {
  // 239 characters: with "_certificate.pem", 255 bytes.
  const std::string host = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                           std::string(63, 'c') + "." + std::string(47, 'd');
  std::ofstream(home_.path() / "c.pem") << "no certificate here\n";
  // The file is stored by the product's own command and not by the fixture's store, so saving and
  // loading have to agree on the path for this long name.
  ASSERT_EQ(testing::call(gateway_, "store_communicator_certificate",
                          {{"certificatePath", (home_.path() / "c.pem").string()},
                           {"communicatorHostname", host}}),
            json::Json(nullptr));
  // The stored text is read and handed to the fetch, which finds no certificate in it.
  EXPECT_EQ(run(host), commands::Answer(std::unexpected(
                           "Could not get groups\nThe certificate file holds no certificate.")));
  EXPECT_TRUE(log.contains("Couldn't get groups: NoCertificate\n")) << log.text();
}

// Both servers need the same fixed port, so each gets a host of its own. They share one CA, which
// means that a mixed-up certificate would go unnoticed here; it is the group names that tell the
// two answers apart.
TEST_F(GetGroups, AnswersCallsForTwoHostsEachWithItsOwnGroups) {
  std::string first_host, second_host;
  auto first = testing::start_on_communicator_port(ca, std::vector{make_group("\x01", "one", 1)},
                                                   first_host);
  auto second = testing::start_on_communicator_port(ca, std::vector{make_group("\x02", "two", 1)},
                                                    second_host);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  store(first_host, ca.certificate_pem());
  store(second_host, ca.certificate_pem());

  // std::launch::async puts each call on its own thread. With the default policy the calls could
  // be deferred to get() and run one after the other.
  auto first_answer = std::async(std::launch::async, [&] { return run(first_host); });
  auto second_answer = std::async(std::launch::async, [&] { return run(second_host); });
  EXPECT_EQ(first_answer.get(), testing::json_of(R"([{"name":"one","group_id":"0x01"}])"));
  EXPECT_EQ(second_answer.get(), testing::json_of(R"([{"name":"two","group_id":"0x02"}])"));
}

// A chosen file stands in for the stored one, whatever is stored, and the store stays as it was.
TEST_F(GetGroups, TrustsAChosenFileInsteadOfTheStoredOne) {
  std::string host;
  auto server =
      testing::start_on_communicator_port(ca, std::vector{make_group("\x01", "one", 1)}, host);
  ASSERT_NE(server, nullptr);
  CertificateAuthority other_ca("Other CA");

  // Nothing is stored for the host yet, so this success can only come from the chosen file, and
  // the check below shows that choosing a file does not store it.
  EXPECT_EQ(run_with(host, chosen_file(ca.certificate_pem())),
            testing::json_of(R"([{"name":"one","group_id":"0x01"}])"));
  EXPECT_FALSE(std::filesystem::exists(certificate_path(host)));

  // Now the store holds the right certificate and the chosen file the wrong one. The call must
  // fail and not fall back on the stored file, and the same goes for the missing path after it.
  store(host, ca.certificate_pem());
  EXPECT_EQ(run_with(host, chosen_file(other_ca.certificate_pem())),
            commands::Answer(std::unexpected(
                "Could not get groups\nThe host's certificate is signed by \"CN=Test CA\", which "
                "is not the chosen certificate \"CN=Other CA\" and which the host does not send: "
                "either the chosen file is another CA's, or the host leaves out this "
                "intermediate certificate.")));
  EXPECT_EQ(run_with(host, (home_.path() / "missing.pem").string()),
            commands::Answer(std::unexpected("Could not read certificate file\n" +
                                             (home_.path() / "missing.pem").string() +
                                             ": No such file or directory.")));
  // Null is no path: the stored certificate is used.
  EXPECT_EQ(run_with(host, nullptr), testing::json_of(R"([{"name":"one","group_id":"0x01"}])"));
  // Reads the stored file back byte for byte, to show that neither the failed calls nor the
  // successful ones rewrote it.
  std::ifstream kept(certificate_path(host), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), ca.certificate_pem());
}

}  // namespace
}  // namespace tarnwell::communicator
