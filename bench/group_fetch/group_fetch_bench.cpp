// The latency of one group fetch (a fresh TLS connection and one GetGroups call) against the
// test communicator on 127.0.0.1, next to a bare gRPC client making the same call with the same
// trust settings (the same roots, server name and subchannel pool) in the same run. Samples of
// the two are interleaved so that a busy machine slows them alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "communicator/authentication_groups.hpp"
#include "communicator/quorvex.grpc.pb.h"
#include "communicator/quorvex.pb.h"
#include "communicator/test_communicator/test_communicator.hpp"

#include "support/figures.hpp"

namespace {

using namespace tarnwell;
using Clock = std::chrono::steady_clock;

constexpr int kWarmup = 20;
constexpr int kSamples = 400;
constexpr double kTargetRatio = 1.1;

using bench::Figures;
using bench::figures;
using bench::microseconds;

// Turns the callback interface into a blocking call. The callback holds the promise by reference,
// which is sound because future.get() keeps this frame alive until the result is set.
bool tarnwell_fetch(const communicator::Uri& uri, const std::string& roots) {
  std::promise<communicator::FetchResult> promise;
  auto future = promise.get_future();
  communicator::get_authentication_groups(
      uri, "localhost", roots,
      [&promise](communicator::FetchResult result) { promise.set_value(std::move(result)); });
  auto result = future.get();
  // Four groups are served and exactly two must come back here, while the bare client must see all
  // four. A fetch that passed the reply on whole would therefore fail.
  return result.has_value() && result->size() == 2;
}

bool bare_fetch(const std::string& target, const std::string& roots) {
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = roots;
  grpc::ChannelArguments arguments;
  // The target is an IP address, so this makes the certificate check use "localhost", the name
  // tarnwell_fetch passes too.
  arguments.SetSslTargetNameOverride("localhost");
  // Without a pool of its own, a channel could share a live connection with another channel to the
  // same target, and the sample would then miss the TLS handshake.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  auto stub = quorvex::MPC::NewStub(
      grpc::CreateCustomChannel(target, grpc::SslCredentials(tls), arguments));
  grpc::ClientContext context;
  quorvex::Groups groups;
  return stub->GetGroups(&context, quorvex::GroupsRequest(), &groups).ok() &&
         groups.groups_size() == 4;
}

}  // namespace

int main() {
  // The authority that signs the server's certificate is also the only root handed to both
  // clients, so each handshake does a full verification.
  const testing::CertificateAuthority ca("Bench CA");
  auto communicator = testing::TestCommunicator::start(
      {ca.issue({"localhost"}, {"127.0.0.1"}),
       std::vector{testing::make_group("\x01", "one", 1), testing::make_group("\x02", "two", 0),
                   testing::make_group("\x03", "three", 1),
                   testing::make_group("\x04", "four", 2)}});
  if (!communicator) {
    std::fprintf(stderr, "cannot start the test communicator\n");
    return 1;
  }
  const auto uri = communicator::Uri::parse(communicator->uri());
  const std::string target = "127.0.0.1:" + std::to_string(communicator->port());
  const std::string roots = ca.certificate_pem();

  std::vector<double> ours, bare;
  bool answered_right = true;
  for (int i = 0; i < kWarmup + kSamples; ++i) {
    auto start = Clock::now();
    // The fetch stands left of && on purpose: the other way round, one earlier failure would
    // short-circuit the later fetches and the clock would time nothing.
    answered_right = tarnwell_fetch(*uri, roots) && answered_right;
    const double ours_time = microseconds(Clock::now() - start);

    start = Clock::now();
    answered_right = bare_fetch(target, roots) && answered_right;
    const double bare_time = microseconds(Clock::now() - start);

    if (i >= kWarmup) {
      ours.push_back(ours_time);
      bare.push_back(bare_time);
    }
  }
  // A single failed fetch, warm-up included, ends the run before any figures are printed.
  if (!answered_right) {
    std::fprintf(stderr, "a fetch did not answer the served groups\n");
    return 1;
  }

  const Figures o = figures(ours), b = figures(bare);
  // Above 1 means slower than the bare client: medians of 2150 and 2000 us give 1.075 and meet the
  // target, 2300 and 2000 give 1.150 and miss it. The exit status is 0 either way.
  const double ratio = o.median / b.median;
  std::printf("group fetch: fresh TLS connection and one GetGroups call, %d fetches each\n",
              kSamples);
  std::printf("%-34s %12s %12s\n", "case", "median (us)", "p99 (us)");
  std::printf("%-34s %12.1f %12.1f\n", "bare gRPC client (baseline)", b.median, b.p99);
  std::printf("%-34s %12.1f %12.1f\n", "get_authentication_groups", o.median, o.p99);
  std::printf("ratio of medians: %.3f (target <= %.1f: %s)\n", ratio, kTargetRatio,
              ratio <= kTargetRatio ? "met" : "missed");
  return 0;
}
