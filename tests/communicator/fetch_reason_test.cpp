#include "communicator/fetch_reason.hpp"

#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "communicator/authentication_groups.hpp"
#include "communicator/test_communicator/test_communicator.hpp"

namespace tarnwell::communicator {
namespace {

using testing::CertificateAuthority;
using testing::RawAnswer;
using testing::TestCommunicator;

// The failure of one fetch, run to its end. The wait only guards against a hang.
FetchError failure_of(const std::string& uri_text, const std::string& hostname, std::string pem) {
  auto uri = Uri::parse(uri_text);
  EXPECT_TRUE(uri.has_value()) << uri_text;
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
  return result ? FetchError::no_certificate() : result.error();
}

struct FetchReason : ::testing::Test {
  CertificateAuthority ca{"Test CA"};
  CertificateAuthority other_ca{"Other CA"};

  std::unique_ptr<TestCommunicator> serve(RawAnswer answer) {
    auto server =
        TestCommunicator::start({ca.issue({"localhost"}, {"127.0.0.1"}), std::move(answer)});
    EXPECT_NE(server, nullptr);
    return server;
  }
};

// Each way a fetch fails against a real peer gives its own reason.
TEST_F(FetchReason, NamesEachFailureOfARealFetch) {
  auto groups = serve(RawAnswer{std::string()});
  auto garbage = serve(RawAnswer{std::string("\xff\xff\xff", 3)});
  auto refusing = serve(RawAnswer{
      .bytes = std::nullopt,
      .status = grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "not for this client")});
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
  const std::vector<Case> cases = {
      {"refused", closed, "127.0.0.1", ca.certificate_pem(),
       "The host could not be reached: the connection was refused."},
      {"wrong CA", groups->uri(), "127.0.0.1", other_ca.certificate_pem(),
       "The host's certificate is not signed by the chosen certificate."},
      {"wrong name", groups->uri(), "other.example", ca.certificate_pem(),
       "The host's name is not in its certificate."},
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

// Failures that a loopback peer cannot make on demand, as the transport reports them. A peer that
// never answers ends as DEADLINE_EXCEEDED once the fetch has a deadline.
TEST(FetchReasonOfStatus, NamesTransportFailures) {
  struct Case {
    int code;
    std::string message;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded",
       "The communicator did not answer in time."},
      {grpc::StatusCode::UNAVAILABLE,
       "failed to connect to all addresses; last error: UNKNOWN: ipv4:10.9.9.9:1337: Failed to "
       "connect to remote host: No route to host",
       "The host could not be reached: there is no route to it."},
      {grpc::StatusCode::UNAVAILABLE,
       "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:1337: Handshake "
       "read failed",
       "The host accepted the connection but did not answer it."},
      {grpc::StatusCode::UNAVAILABLE,
       "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:1337: Ssl "
       "handshake failed: SSL_ERROR_SYSCALL",
       "The secure connection to the host failed: failed to connect to all addresses; last "
       "error: UNKNOWN: ipv4:127.0.0.1:1337: Ssl handshake failed: SSL_ERROR_SYSCALL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fetch_reason(FetchError::status(c.code, c.message)), c.reason) << c.message;
  }
}

TEST(FetchReasonOfLink, TellsToReinstallWhenTheGrpcModuleCannotBeLoaded) {
  const auto error = FetchError::link_unavailable(
      "libtarnwell-grpc.so: cannot open shared object file: No such file or directory");
  EXPECT_EQ(debug_form::debug(error),
            "LinkUnavailable(\"libtarnwell-grpc.so: cannot open shared object file: No such file "
            "or directory\")");
  EXPECT_EQ(fetch_reason(error),
            "Tarnwell's communicator module could not be loaded (libtarnwell-grpc.so: cannot open "
            "shared object file: No such file or directory); reinstall Tarnwell.");
}

}  // namespace
}  // namespace tarnwell::communicator
