/*
 * Checks the sentence that `fetch_reason` makes of a FetchError for the user. Two tests let a real
 * fetch fail against loopback peers, which also covers how the error is filled on the way; the
 * rest build the error by hand. The sentences are compared whole, so a changed word in one of them
 * shows up here. For a failed handshake the sentence depends on the certificate problem stored in
 * the error, and without one on the code and message of the call.
 */
#include "communicator/fetch_reason.hpp"

#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "communicator/authentication_groups.hpp"
#include "communicator/test_communicator/test_communicator.hpp"

namespace tarnwell::communicator {
namespace {

using testing::CertificateAuthority;
using testing::Identity;
using testing::RawAnswer;
using testing::TestCommunicator;
using testing::Validity;

// The failure of one fetch, run to its end. The wait only guards against a hang.
FetchError failure_of(const std::string& uri_text, const std::string& hostname, std::string pem) {
  auto uri = Uri::parse(uri_text);
  EXPECT_TRUE(uri.has_value()) << uri_text;
  // The callback holds its own share of the promise, so it can run at any time without depending
  // on this function's locals.
  auto promise = std::make_shared<std::promise<FetchResult>>();
  auto future = promise->get_future();
  get_authentication_groups(*uri, hostname, std::move(pem), [promise](FetchResult result) {
    promise->set_value(std::move(result));
  });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "fetch did not finish";
    std::abort();
  }
  auto result = future.get();
  EXPECT_FALSE(result.has_value()) << uri_text;
  // A fetch that succeeds is already recorded as a failed check. Returning some error lets the
  // caller go on without reading one that does not exist.
  return result ? FetchError::no_certificate() : result.error();
}

struct FetchReason : ::testing::Test {
  CertificateAuthority ca{"Test CA"};
  CertificateAuthority other_ca{"Other CA"};

  // A RawAnswer sets the bytes and the status of the call, so one helper covers good answers,
  // unreadable ones and errors.
  std::unique_ptr<TestCommunicator> serve(RawAnswer answer) {
    auto server =
        TestCommunicator::start({ca.issue({"localhost"}, {"127.0.0.1"}), std::move(answer)});
    EXPECT_NE(server, nullptr);
    return server;
  }
};

// Each way a fetch fails against a real peer gives its own reason.
TEST_F(FetchReason, NamesEachFailureOfARealFetch) {
  // This server would answer well. It is used with an unreadable certificate file, so the failure
  // must come from the file.
  auto groups = serve(RawAnswer{std::string()});
  auto garbage = serve(RawAnswer{std::string("\xff\xff\xff", 3)});
  // An error that the communicator itself returns, over a connection that works.
  auto refusing = serve(RawAnswer{
      .bytes = std::nullopt,
      .status = grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "not for this client")});
  // The code is the one that the transport uses for an unreachable host, but here the communicator
  // sent it. The reason must say that it answered, and with an empty message it ends after the
  // code's name, without a second colon.
  auto silent = serve(
      RawAnswer{.bytes = std::nullopt, .status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "")});
  const std::string closed = "https://127.0.0.1:" + std::to_string(testing::closed_port());
  struct Case {
    const char* what;
    std::string uri;
    std::string hostname;
    std::string pem;
    std::string reason;
  };
  // The top-level domain .invalid is reserved and does not resolve, so that case needs no outside
  // host.
  const std::vector<Case> cases = {
      {"refused", closed, "127.0.0.1", ca.certificate_pem(),
       "The host could not be reached: the connection was refused."},
      {"no certificate", groups->uri(), "127.0.0.1", "not a certificate\n",
       "The certificate file holds no certificate."},
      {"name not found", "https://nowhere.invalid:1337", "nowhere.invalid", ca.certificate_pem(),
       "The host could not be reached: its name was not found."},
      {"garbage answer", garbage->uri(), "127.0.0.1", ca.certificate_pem(),
       "The communicator's answer could not be read."},
      {"error status", refusing->uri(), "localhost", ca.certificate_pem(),
       "The communicator answered with an error: PERMISSION_DENIED: not for this client"},
      {"error status without message", silent->uri(), "localhost", ca.certificate_pem(),
       "The communicator answered with an error: UNAVAILABLE."},
  };
  for (const auto& c : cases) {
    const FetchError error = failure_of(c.uri, c.hostname, c.pem);
    EXPECT_EQ(fetch_reason(error), c.reason) << c.what << ": " << debug_form::debug(error);
  }
}

// A handshake that fails on the host's certificates is looked into, and the reason names what
// is wrong, with the certificates' own subjects, dates and names.
TEST_F(FetchReason, NamesWhatIsWrongWithTheHostsCertificates) {
  // This authority has itself expired, and it is also the chosen certificate in its case, so the
  // blame falls on the chosen file and not on the host.
  const CertificateAuthority expired_ca{"Old CA", Validity::Expired};
  const CertificateAuthority intermediate = ca.intermediate("Test Intermediate CA");
  const CertificateAuthority expired_intermediate =
      ca.intermediate("Old Intermediate CA", Validity::Expired);
  // Only the intermediate has expired; the host's own certificate is valid. The reason must
  // therefore name the intermediate.
  const Identity below_expired = expired_intermediate.issue({"localhost"}, {});
  const Identity with_expired_intermediate{
      below_expired.key_pem,
      below_expired.certificate_pem + expired_intermediate.certificate_pem()};
  const Identity other = other_ca.issue({"localhost"}, {});
  // Sending the root as well lets the reason name the certificate to choose. With `other`, which
  // leaves it out, the reason has to offer two explanations.
  const Identity other_with_root{other.key_pem, other.certificate_pem + other_ca.certificate_pem()};
  // `pem` is the text of the chosen certificate file and `hostname` the name that the host's
  // certificate has to carry.
  struct Case {
    const char* what;
    Identity identity;
    std::string pem;
    std::string hostname;
    std::string reason;
  };
  // The Validity values stand for fixed dates, printed in UTC, so whole sentences can be compared
  // on any day and in any time zone. A second authority named "Test CA" has the same subject but
  // its own key, so comparing names alone would not find the fault. The wording follows the count:
  // one name on the certificate gives "type that name", several give "type one of those names",
  // and two chosen certificates are both listed, in the order of the file.
  const std::vector<Case> cases = {
      {"expired", ca.issue({"localhost"}, {}, Validity::Expired), ca.certificate_pem(), "localhost",
       "The host's certificate \"CN=localhost\" expired on 2021-06-30 12:00 UTC; the "
       "communicator needs a new one."},
      {"not yet valid", ca.issue({"localhost"}, {}, Validity::NotYetValid), ca.certificate_pem(),
       "localhost",
       "The host's certificate \"CN=localhost\" is valid only from 2099-01-01 00:00 UTC; check "
       "this computer's date and time."},
      {"other CA", other, ca.certificate_pem(), "localhost",
       "The host's certificate is signed by \"CN=Other CA\", which is not the chosen "
       "certificate \"CN=Test CA\" and which the host does not send: either the chosen file is "
       "another CA's, or the host leaves out this intermediate certificate."},
      {"other CA, whose root the host sends", other_with_root, ca.certificate_pem(), "localhost",
       "The host's certificate is signed by the CA \"CN=Other CA\", not by the chosen "
       "certificate \"CN=Test CA\"; choose the certificate of \"CN=Other CA\"."},
      {"same name as the chosen CA, other key",
       CertificateAuthority("Test CA").issue({"localhost"}, {}), ca.certificate_pem(), "localhost",
       "The host's certificate is signed by \"CN=Test CA\", but not with the key of the chosen "
       "certificate of that name; choose the certificate of \"CN=Test CA\" that signed it (a "
       "newer or an older one)."},
      {"other name", ca.issue({"localhost"}, {"127.0.0.1", "::1"}), ca.certificate_pem(),
       "other.example",
       "The host's certificate is for \"localhost\", \"127.0.0.1\", \"::1\", not for "
       "\"other.example\"; type one of those names as the host."},
      {"other name, under an intermediate chosen alone", intermediate.issue({"localhost"}, {}),
       intermediate.certificate_pem(), "other.example",
       "The host's certificate is for \"localhost\", not for \"other.example\"; type that name "
       "as the host."},
      {"address not among the names", ca.issue({"localhost"}, {}), ca.certificate_pem(),
       "127.0.0.1",
       "The host's certificate is for \"localhost\", not for \"127.0.0.1\"; type that name as "
       "the host."},
      {"expired intermediate", with_expired_intermediate, ca.certificate_pem(), "localhost",
       "The intermediate certificate \"CN=Old Intermediate CA\" that the host sends expired on "
       "2021-06-30 12:00 UTC; the communicator needs a new one."},
      {"expired CA", expired_ca.issue({"localhost"}, {}), expired_ca.certificate_pem(), "localhost",
       "The chosen certificate \"CN=Old CA\" expired on 2021-06-30 12:00 UTC; choose its "
       "renewed certificate."},
      {"self-signed", testing::self_signed_identity({"localhost"}),
       ca.certificate_pem() + other_ca.certificate_pem(), "localhost",
       "The host's certificate \"CN=localhost\" is signed by itself, not by the chosen "
       "certificates \"CN=Test CA\", \"CN=Other CA\"; to trust it as it is, choose that "
       "certificate itself."},
      {"missing intermediate", intermediate.issue({"localhost"}, {}), ca.certificate_pem(),
       "localhost",
       "The host's certificate is signed by \"CN=Test Intermediate CA\", which is not the "
       "chosen certificate \"CN=Test CA\" and which the host does not send: either the chosen "
       "file is another CA's, or the host leaves out this intermediate certificate."},
  };
  for (const auto& c : cases) {
    // The answer would decode to an empty list, so what fails in these cases is the handshake and
    // not the call.
    auto server = TestCommunicator::start({c.identity, RawAnswer{std::string()}});
    ASSERT_NE(server, nullptr) << c.what;
    const FetchError error = failure_of(server->uri(), c.hostname, c.pem);
    // The problem has to be found and stored in the error during the fetch. Without it
    // `fetch_reason` can give only a general sentence, as the hand-made statuses in the next test
    // do.
    EXPECT_TRUE(error.certificate_problem().has_value()) << c.what;
    EXPECT_EQ(fetch_reason(error), c.reason) << c.what << ": " << debug_form::debug(error);
  }
}

// Failures that a loopback peer cannot make on demand, as the transport reports them. A peer that
// never answers ends as DEADLINE_EXCEEDED once the fetch has a deadline.
TEST(FetchReasonOfStatus, NamesTransportFailures) {
  struct Case {
    int code;
    std::string message;
    std::string reason;
  };
  // Apart from the first, all cases share the code UNAVAILABLE, so the wording of the message
  // alone selects the reason. "No route to host", "Handshake read failed", "certificate verify
  // failed" and "is not in peer certificate" lead to sentences of their own. The last message
  // matches none of them but reports a failed handshake, so it is quoted whole to keep the detail.
  const std::vector<Case> cases = {
      {grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded",
       "The communicator did not answer in time. Check that it is running and that this computer "
       "can "
       "reach it, then try again."},
      {grpc::StatusCode::UNAVAILABLE,
       "failed to connect to all addresses; last error: UNKNOWN: ipv4:10.9.9.9:1337: Failed to "
       "connect to remote host: No route to host",
       "The host could not be reached: there is no route to it."},
      {grpc::StatusCode::UNAVAILABLE,
       "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:1337: Handshake "
       "read failed",
       "The host accepted the connection but did not answer it."},
      // The host's certificates could not be fetched again for a look.
      {grpc::StatusCode::UNAVAILABLE,
       "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:1337: Ssl "
       "handshake failed: SSL_ERROR_SSL: error:0A000086:SSL routines::certificate verify failed",
       "The host's certificate is not signed by the chosen certificate."},
      {grpc::StatusCode::UNAVAILABLE,
       "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:1337: Peer name "
       "other.example is not in peer certificate",
       "The host's name is not in its certificate."},
      {grpc::StatusCode::UNAVAILABLE,
       "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:1337: Ssl "
       "handshake failed: SSL_ERROR_SYSCALL",
       "The secure connection to the host failed: failed to connect to all addresses; last "
       "error: UNKNOWN: ipv4:127.0.0.1:1337: Ssl handshake failed: SSL_ERROR_SYSCALL"},
  };
  for (const auto& c : cases) {
    // Built by hand, these errors carry no certificate problem, so the code and the message are
    // all there is to go by.
    EXPECT_EQ(fetch_reason(FetchError::status(c.code, c.message)), c.reason) << c.message;
  }
}

// A person reads how long the communicator was given, in words, and what to look at.
TEST(FetchReasonOfTimeout, SaysHowLongItWaitedAndWhatToCheck) {
  // A deadline of whole seconds is written in seconds, one below a second in milliseconds: 15 s
  // gives "15 seconds" and 300 ms gives "300 ms".
  const std::vector<std::pair<std::chrono::milliseconds, std::string>> cases = {
      {std::chrono::seconds(15), "within 15 seconds."},
      {std::chrono::milliseconds(300), "within 300 ms."},
  };
  for (const auto& [deadline, within] : cases) {
    // Only the length of the wait differs between the cases; the advice after it stays the same.
    EXPECT_EQ(fetch_reason(FetchError::timed_out(deadline)),
              "The communicator did not answer " + within +
                  " Check that it is running and that this computer can reach it, then try "
                  "again.")
        << within;
  }
}

TEST(FetchReasonOfLink, TellsToReinstallWhenTheGrpcModuleCannotBeLoaded) {
  // The loader's text is passed in unchanged and comes back in both forms: quoted in the debug
  // form for the log, and in brackets within the sentence for the user.
  const auto error = FetchError::link_unavailable(
      "libtarnwell-grpc.so: cannot open shared object file: No such file or directory");
  EXPECT_EQ(debug_form::debug(error),
            "LinkUnavailable(\"libtarnwell-grpc.so: cannot open shared object file: No such file "
            "or directory\")");
  // No setting of the user can cure a module that does not load, so the sentence points to the
  // installation and not to the host or its certificate.
  EXPECT_EQ(fetch_reason(error),
            "Tarnwell's communicator module could not be loaded (libtarnwell-grpc.so: cannot open "
            "shared object file: No such file or directory); reinstall Tarnwell.");
}

}  // namespace
}  // namespace tarnwell::communicator
