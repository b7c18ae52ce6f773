/*
 * Runs `get_authentication_groups` against peers on the loopback interface and checks the groups
 * or the FetchError that reach its callback. `fetch` turns the callback into a blocking call, and
 * GroupFetch supplies the certificate authorities and the servers. The tests cover the filtering
 * and decoding of answers, the deadline, the trust in certificates, the match of the host name and
 * the refusal of bad settings before connecting. Where the identity or the answer varies, a table
 * drives the test and a new server is started for the case.
 */
#include "communicator/authentication_groups.hpp"

#include <cstdlib>
#include <fstream>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "base/file.hpp"
#include "communicator/test_communicator/loopback_listener.hpp"
#include "communicator/test_communicator/test_communicator.hpp"
#include "communicator/test_communicator/tls_probe.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::communicator {
namespace {

using testing::CertificateAuthority;
using testing::make_group;
using testing::RawAnswer;
using testing::TestCommunicator;
using testing::Validity;

// Runs one fetch to its end. The wait only guards against a hang.
FetchResult fetch(const std::string& uri_text, const std::string& hostname, std::string pem,
                  std::chrono::milliseconds deadline = kFetchDeadline) {
  auto uri = Uri::parse(uri_text);
  EXPECT_TRUE(uri.has_value()) << uri_text;
  // EXPECT does not stop the function, and reading an absent URI below would be undefined.
  if (!uri) return std::unexpected(FetchError::invalid_endpoint("test URI"));
  // Shared with the callback, so the promise lives until the callback has run, whichever side
  // finishes last.
  auto promise = std::make_shared<std::promise<FetchResult>>();
  auto future = promise->get_future();
  get_authentication_groups(
      *uri, hostname, std::move(pem),
      [promise](FetchResult result) { promise->set_value(std::move(result)); }, deadline);
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "fetch did not finish";
    // There is no result to return after a hang, so the whole test program ends here.
    std::abort();
  }
  return future.get();
}

struct GroupFetch : ::testing::Test {
  // Servers from the helpers get their certificates from `ca`; `other_ca` plays the authority that
  // did not sign them.
  CertificateAuthority ca{"Test CA"};
  CertificateAuthority other_ca{"Other CA"};

  std::unique_ptr<TestCommunicator> serve(std::vector<quorvex::Group> groups) {
    auto server =
        TestCommunicator::start({ca.issue({"localhost"}, {"127.0.0.1"}), std::move(groups)});
    EXPECT_NE(server, nullptr);
    return server;
  }
  // An empty string is a message of zero bytes, while nullopt means that the call ends without a
  // message.
  std::unique_ptr<TestCommunicator> serve_raw(std::optional<std::string> bytes) {
    auto server =
        TestCommunicator::start({ca.issue({"localhost"}, {"127.0.0.1"}), RawAnswer{bytes}});
    EXPECT_NE(server, nullptr);
    return server;
  }
};

std::vector<Group> groups_of(const FetchResult& result) {
  // The text after << is evaluated only when the check fails, so `error()` is not touched on a
  // result that has a value.
  EXPECT_TRUE(result.has_value()) << debug_form::debug(result.error());
  // After a failed fetch the list is empty. A caller that expects an empty list still fails,
  // through the check above.
  return result.value_or(std::vector<Group>{});
}

TEST_F(GroupFetch, KeepsOnlyAuthenticationGroupsInOrder) {
  // The middle column is the name, the last one the key type: of 0, 1, 2, 1, 1 only the three
  // groups of type 1 are kept. The identifier that starts with a zero byte needs its explicit
  // length, or it would end before its first byte.
  auto server = serve(
      {make_group("\x01", "zero", 0), make_group(std::string("\x00\xAB", 2), "first", 1),
       make_group("\x02", "two", 2), make_group("", "second", 1), make_group("\x03", "second", 1)});
  const auto groups = groups_of(fetch(server->uri(), "localhost", ca.certificate_pem()));
  // An empty identifier becomes a bare "0x", a leading zero byte is kept as "00", and two groups
  // of the same name both stay.
  const std::vector<Group> expected = {{"first", "0x00AB"}, {"second", "0x"}, {"second", "0x03"}};
  EXPECT_EQ(groups, expected);
}

TEST_F(GroupFetch, AnswersAnEmptyListWhenNoGroupFits) {
  // Two ways to end up with nothing: a communicator without groups, and one whose only group has
  // key type 2. Neither is an error.
  for (const auto& groups : {std::vector<quorvex::Group>{}, {make_group("\x01", "signing", 2)}}) {
    auto server = serve(groups);
    EXPECT_EQ(groups_of(fetch(server->uri(), "127.0.0.1", ca.certificate_pem())),
              std::vector<Group>{});
  }
}

TEST_F(GroupFetch, SendsOneEmptyRequestWithTheFetchDeadline) {
  auto server = serve_raw("");
  // The two times enclose the start of the fetch, so its deadline must lie between them once
  // `kFetchDeadline` is added, give or take a second for rounding.
  const auto before = std::chrono::system_clock::now();
  EXPECT_EQ(groups_of(fetch(server->uri(), "localhost", ca.certificate_pem())),
            std::vector<Group>{});
  const auto after = std::chrono::system_clock::now();
  const auto calls = server->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "/quorvex.MPC/GetGroups");
  // One message of zero bytes: the request is sent, but has no field set.
  EXPECT_EQ(calls[0].messages, std::vector<std::string>{""});
  // The wire carries the deadline in whole milliseconds or coarser.
  EXPECT_GE(calls[0].deadline, before + kFetchDeadline - std::chrono::seconds(1));
  EXPECT_LE(calls[0].deadline, after + kFetchDeadline + std::chrono::seconds(1));
}

TEST_F(GroupFetch, FailsAsTimedOutWhenNoAnswerComesWithinTheDeadline) {
  constexpr std::chrono::milliseconds kShort{300};
  // Its certificate must fit "localhost", so that the handshake succeeds and the call really gets
  // through before the wait begins.
  auto silent = TestCommunicator::start(
      {ca.issue({"localhost"}, {}), RawAnswer{.bytes = "", .never_answers = true}});
  ASSERT_NE(silent, nullptr);
  // Listens, so the kernel takes the connection, but never accepts: no TLS handshake ever ends.
  int mute_port = 0;
  // The File owns the listening socket and keeps it open until the test ends. If it were closed
  // early, the connection would be refused instead of timing out.
  const filesystem::File mute(testing::listen_on_loopback("mute", mute_port));
  struct Case {
    const char* what;
    std::string uri;
  };
  const std::vector<Case> cases = {
      {"a communicator that never answers the call", silent->uri()},
      {"a server that never completes the handshake",
       "https://127.0.0.1:" + std::to_string(mute_port)},
  };
  for (const auto& c : cases) {
    const auto result = fetch(c.uri, "localhost", ca.certificate_pem(), kShort);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().kind(), FetchError::Kind::TimedOut) << c.what;
    // The text shows the deadline that was passed in, not the default one.
    EXPECT_EQ(debug_form::debug(result.error()), R"(TimedOut("timed out after 300 ms"))") << c.what;
  }
  // The call of the first case did arrive, so that fetch timed out while waiting for the answer.
  // The second case goes to the other socket and adds no call here.
  EXPECT_EQ(silent->calls().size(), 1u);
}

TEST_F(GroupFetch, DecodesHandMadeAnswers) {
  // A group of key type 1 named "ok", with identifier 0A FF.
  const std::string good_group = std::string("\x0A\x02\x0A\xFF\x12\x02ok\x28\x01", 10);
  struct Case {
    const char* what;
    std::string answer;
    bool fails;
  };
  // The second byte of a group's framing counts the bytes that follow: 0x0A is the 10 bytes of
  // `good_group`, and 0x0E is 14, those 10 plus the 4 of the extra field. The truncated group
  // announces 5 bytes and holds 4. Unknown fields are skipped, but a known field in the wrong wire
  // type fails the whole answer.
  const std::vector<Case> cases = {
      {"field 7 in a group is skipped", "\x0A\x0E" + good_group + std::string("\x3A\x02xy", 4),
       false},
      {"field 9 in the answer is skipped", "\x48\x05\x0A\x0A" + good_group, false},
      {"name that is not UTF-8", std::string("\x0A\x06\x12\x02\xC3\x28\x28\x01", 8), true},
      {"key_type carried length-delimited", std::string("\x0A\x05\x2A\x01\x01\x12\x00", 7), true},
      {"name carried as a varint", std::string("\x0A\x02\x10\x01", 4), true},
      {"groups carried as a varint", std::string("\x08\x01", 2), true},
      {"truncated group", std::string("\x0A\x05\x12\x02ok", 6), true},
  };
  for (const auto& c : cases) {
    auto server = serve_raw(c.answer);
    const auto result = fetch(server->uri(), "localhost", ca.certificate_pem());
    if (c.fails) {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error().kind(), FetchError::Kind::Decode) << c.what;
    } else {
      // The skipped fields must leave no trace: both passing cases give the same single group.
      EXPECT_EQ(groups_of(result), (std::vector<Group>{{"ok", "0x0AFF"}})) << c.what;
    }
  }
}

// An empty message decodes to an empty list, but no message at all is a failed call, hence Status
// and not Decode.
TEST_F(GroupFetch, FailsOnAnAnswerWithoutMessage) {
  auto server = serve_raw(std::nullopt);
  const auto result = fetch(server->uri(), "localhost", ca.certificate_pem());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), FetchError::Kind::Status);
}

TEST_F(GroupFetch, TrustsEveryCertificateOfTheFileAndNothingElse) {
  // Text between the blocks is allowed in a PEM file and must not hide the second certificate.
  const std::string both = ca.certificate_pem() + "some comment\n" + other_ca.certificate_pem();
  const CertificateAuthority intermediate = ca.intermediate("Test Intermediate CA");
  const testing::Identity below = intermediate.issue({"localhost"}, {});
  // The host's own certificate comes first and its issuer after it, the order in which a TLS
  // server sends its chain.
  const testing::Identity with_intermediate{below.key_pem,
                                            below.certificate_pem + intermediate.certificate_pem()};
  struct Case {
    const char* what;
    testing::Identity identity;
    std::string trusted;
    bool passes;
  };
  // A client can only build a chain from what the host sends and what it trusts. Below an
  // intermediate, the root alone is therefore enough only if the host sends the intermediate. An
  // intermediate that is chosen itself ends the chain, although it is not a root.
  const std::vector<Case> cases = {
      {"the first of two", ca.issue({"localhost"}, {}), both, true},
      {"the second of two", other_ca.issue({"localhost"}, {}), both, true},
      {"another CA", ca.issue({"localhost"}, {}), other_ca.certificate_pem(), false},
      {"the root of an intermediate the host sends", with_intermediate, ca.certificate_pem(), true},
      {"the root of an intermediate the host leaves out", below, ca.certificate_pem(), false},
      {"the intermediate alone", below, intermediate.certificate_pem(), true},
  };
  for (const auto& c : cases) {
    auto server = TestCommunicator::start({c.identity, {}});
    ASSERT_NE(server, nullptr);
    const auto result = fetch(server->uri(), "localhost", c.trusted);
    EXPECT_EQ(result.has_value(), c.passes) << c.what;
    // A certificate that is not trusted shows up as a failed call, so it has the kind Status
    // rather than one of the certificate kinds, which concern the chosen file.
    if (!result) {
      EXPECT_EQ(result.error().kind(), FetchError::Kind::Status) << c.what;
    }
  }
}

TEST_F(GroupFetch, TheRootsFileOfTheEnvironmentWidensNoTrust) {
  testing::TempHome home;
  // This file holds the CA that did sign the server's certificate. gRPC takes its default roots
  // from the variable below, so the fetch would succeed if those were added to the chosen ones.
  const auto roots = home.path() / "roots.pem";
  std::ofstream(roots) << ca.certificate_pem();
  ::setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", roots.c_str(), 1);
  auto server = serve({});
  const auto result = fetch(server->uri(), "localhost", other_ca.certificate_pem());
  ::unsetenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH");
  // Checked after the variable is removed, so that a failure here does not leave it set for later
  // tests.
  EXPECT_FALSE(result.has_value());
}

TEST_F(GroupFetch, ChecksTheServerAgainstTheHostNameAsGiven) {
  // Three labels of 63 characters, the longest that DNS allows, one of 47 and three dots: 63 * 3 +
  // 47 + 3 = 239.
  const std::string long_name = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(47, 'd');
  struct Case {
    const char* what;
    testing::Identity identity;
    std::string hostname;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"name from the host name, not the address", ca.issue({"localhost"}, {}), "localhost", true},
      {"certificate for another name", ca.issue({"other.example"}, {"127.0.0.2"}), "localhost",
       false},
      {"address not on the certificate", ca.issue({"localhost"}, {}), "127.0.0.1", false},
      {"a name of 239 characters", ca.issue({long_name}, {}), long_name, true},
      {"expired certificate", ca.issue({"localhost"}, {}, Validity::Expired), "localhost", false},
  };
  for (const auto& c : cases) {
    auto server = TestCommunicator::start({c.identity, {}});
    ASSERT_NE(server, nullptr);
    const auto result = fetch(server->uri(), c.hostname, ca.certificate_pem());
    EXPECT_EQ(result.has_value(), c.passes) << c.what;
    if (!result) {
      EXPECT_EQ(result.error().kind(), FetchError::Kind::Status) << c.what;
      // 14 is gRPC's UNAVAILABLE. A failed handshake gets the same code as a closed port, so the
      // code alone does not tell them apart.
      EXPECT_EQ(result.error().code(), 14) << c.what << ": " << debug_form::debug(result.error());
    }
  }
}

TEST_F(GroupFetch, FailsWithoutConnectingOnBadSettings) {
  struct Case {
    const char* what;
    std::string pem;
    std::string hostname;
    FetchError::Kind kind;
  };
  // One base64 line less: the DER inside no longer holds together.
  std::string damaged = ca.certificate_pem();
  // Finds the end of the BEGIN line, then the end of the first base64 line, and steps one further
  // to the start of the second. The erase takes that line with its newline, so the BEGIN and END
  // lines stay and the block is still recognised.
  const std::size_t second_line = damaged.find('\n', damaged.find('\n') + 1) + 1;
  damaged.erase(second_line, damaged.find('\n', second_line) + 1 - second_line);
  // NoCertificate means that the text has no certificate block, which includes a file with only a
  // key. InvalidCertificate means that there is a block but its content cannot be read.
  const std::vector<Case> cases = {
      {"empty file", "", "localhost", FetchError::Kind::NoCertificate},
      {"text without a certificate", "not a certificate\n", "localhost",
       FetchError::Kind::NoCertificate},
      {"a key only", ca.issue({"localhost"}, {}).key_pem, "localhost",
       FetchError::Kind::NoCertificate},
      {"a damaged certificate", damaged, "localhost", FetchError::Kind::InvalidCertificate},
      {"a host name with a space", ca.certificate_pem(), "local host",
       FetchError::Kind::InvalidServerName},
      {"an empty host name", ca.certificate_pem(), "", FetchError::Kind::InvalidServerName},
  };
  for (const auto& c : cases) {
    testing::TcpProbe probe;
    const auto result = fetch(probe.uri(), c.hostname, c.pem);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().kind(), c.kind) << c.what << ": " << debug_form::debug(result.error());
    // No connection was accepted, so the settings were refused before the network was used.
    EXPECT_EQ(probe.accepted(), 0) << c.what;
  }
}

TEST_F(GroupFetch, NegotiatesTls12Or13AndH2WithTheHostNameAsServerName) {
  // The probe is tied to one version per round, so the client has to support both.
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    testing::TlsProbe probe(ca.issue({"localhost"}, {}), version);
    // The probe closes after the handshake, so the call itself fails.
    EXPECT_FALSE(fetch(probe.uri(), "localhost", ca.certificate_pem()).has_value());
    const auto handshakes = probe.handshakes();
    // The list is read at index 0 below. More than one handshake is fine, since the client may
    // connect again after the probe closes.
    ASSERT_FALSE(handshakes.empty()) << version;
    EXPECT_EQ(handshakes[0].version, version);
    EXPECT_EQ(handshakes[0].server_name, "localhost");
    // Other protocols may be offered as well; HTTP/2 has to be among them, because gRPC runs on
    // it.
    EXPECT_THAT(handshakes[0].offered_protocols, ::testing::Contains("h2"));
  }
}

TEST_F(GroupFetch, ReachesABracketedIpv6LiteralAndChecksItsAddress) {
  // Tries the address with a server that is gone again once the condition has been evaluated. A
  // machine without IPv6 skips the test instead of failing it.
  if (!TestCommunicator::start({ca.issue({}, {"::1"}), {}, "[::1]"})) {
    GTEST_SKIP() << "no IPv6 loopback address";
  }
  struct Case {
    const char* what;
    testing::Identity identity;
    std::string hostname;
    bool passes;
  };
  // The host name is compared as an address and not as text: "[0:0:0::0:1]" and "::1" without
  // brackets both match a certificate for ::1.
  const std::vector<Case> cases = {
      {"the address on the certificate", ca.issue({}, {"::1"}), "[::1]", true},
      {"the address in a longer form", ca.issue({}, {"::1"}), "[0:0:0::0:1]", true},
      {"the address without brackets", ca.issue({}, {"::1"}), "::1", true},
      {"a certificate naming only localhost", ca.issue({"localhost"}, {}), "[::1]", false},
      {"a certificate for another address", ca.issue({}, {"::2", "127.0.0.1"}), "[::1]", false},
  };
  for (const auto& c : cases) {
    auto server =
        TestCommunicator::start({c.identity, std::vector{make_group("\x05", "v6", 1)}, "[::1]"});
    ASSERT_NE(server, nullptr) << c.what;
    const auto result = fetch(server->uri(), c.hostname, ca.certificate_pem());
    // Stops the test on a mismatch, so the branches below may read the value or the error without
    // checking again.
    ASSERT_EQ(result.has_value(), c.passes)
        << c.what << ": " << (result ? "" : debug_form::debug(result.error()));
    if (result) {
      EXPECT_EQ(*result, (std::vector<Group>{{"v6", "0x05"}})) << c.what;
    } else {
      EXPECT_EQ(result.error().code(), 14) << c.what;
    }
  }
}

TEST_F(GroupFetch, ReportsAClosedPortAsUnavailable) {
  const auto result = fetch("https://127.0.0.1:" + std::to_string(testing::closed_port()),
                            "localhost", ca.certificate_pem());
  ASSERT_FALSE(result.has_value());
  // A refused connection is reported by the call's status, the same kind as a failed handshake.
  EXPECT_EQ(result.error().kind(), FetchError::Kind::Status);
  EXPECT_EQ(result.error().code(), 14);
}

TEST_F(GroupFetch, FetchesConcurrently) {
  auto server = serve({make_group("\x07", "g", 1)});
  // Declared after `server`, so it is destroyed first. A future from std::async waits for its
  // thread when destroyed, so no fetch outlives the server it uses.
  std::vector<std::future<FetchResult>> results;
  for (int i = 0; i < 8; ++i) {
    // The async policy forces a thread for each fetch; with the default one they might run one
    // after the other inside `get`.
    results.push_back(std::async(std::launch::async, [&] {
      return fetch(server->uri(), "localhost", ca.certificate_pem());
    }));
  }
  for (auto& r : results) {
    EXPECT_EQ(groups_of(r.get()), (std::vector<Group>{{"g", "0x07"}}));
  }
}

}  // namespace
}  // namespace tarnwell::communicator
