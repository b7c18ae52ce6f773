// The gRPC module's one call and its entry point. Everything here is built into
// libtarnwell-grpc.so, which the program loads at its first group fetch, so that a tray app that
// never fetches never maps gRPC.
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>

#include "communicator/grpc_link.hpp"
#include "communicator/grpc_peer_chain.hpp"
#include "communicator/grpc_runtime.hpp"

namespace tarnwell::communicator {
namespace {

// The request path of the one call the controller makes.
constexpr const char* kGetGroupsMethod = "/quorvex.MPC/GetGroups";

std::string bytes_of(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string bytes;
  if (!buffer.Dump(&slices).ok()) return bytes;
  for (const auto& slice : slices) {
    bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  }
  return bytes;
}

// One call in flight. It owns itself from the start of the call and deletes itself, closing its
// connection, when the call ends. Members go in reverse order: the reader, messages and context
// before the channel that carries them.
class Call final : public Completion {
 public:
  Call(std::shared_ptr<grpc::Channel> channel, const GrpcCall& call, GrpcCallDone done)
      : channel_(std::move(channel)),
        stub_(channel_),
        host_(call.host),
        port_(call.port),
        server_name_(call.server_name),
        deadline_(call.deadline),
        done_(std::move(done)) {}

  void start() {
    // The channel connects only once the call starts, so this bounds the connection too.
    ends_at_ = std::chrono::steady_clock::now() + deadline_;
    context_.set_deadline(std::chrono::system_clock::now() + deadline_);
    // A GroupsRequest with nothing set is zero bytes on the wire.
    grpc::Slice empty("");
    request_ = grpc::ByteBuffer(&empty, 1);
    reader_ = stub_.PrepareUnaryCall(&context_, kGetGroupsMethod, request_, &completion_queue());
    reader_->StartCall();
    reader_->Finish(&response_, &status_, this);
  }

  void complete(bool) override {
    GrpcCallOutcome outcome;
    outcome.status_code = status_.error_code();
    outcome.status_message = status_.error_message();
    // gRPC lets a unary call end with OK and no message at all; a zero-length message is still
    // a valid buffer.
    if (response_.Valid()) outcome.answer = bytes_of(response_);
    GrpcCallDone done = std::move(done_);
    const bool look_again = !status_.ok() && is_certificate_failure(status_.error_message());
    std::string host = std::move(host_), server_name = std::move(server_name_);
    const std::uint16_t port = port_;
    const auto ends_at = ends_at_;
    delete this;
    if (!look_again) return done(std::move(outcome));
    // gRPC keeps the certificates it refused to itself, so a second handshake fetches them, on a
    // thread of its own: this one completes every other fetch.
    auto ending = std::make_shared<std::pair<GrpcCallOutcome, GrpcCallDone>>(std::move(outcome),
                                                                             std::move(done));
    try {
      std::thread([ending, host = std::move(host), port, server_name = std::move(server_name),
                   ends_at] {
        ending->first.peer_chain = peer_certificates(host, port, server_name, ends_at);
        ending->second(std::move(ending->first));
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the fetch ends with gRPC's own words.
      ending->second(std::move(ending->first));
    }
  }

 private:
  std::shared_ptr<grpc::Channel> channel_;
  grpc::GenericStub stub_;
  grpc::ClientContext context_;
  grpc::ByteBuffer request_;
  grpc::ByteBuffer response_;
  grpc::Status status_;
  std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader_;
  std::string host_;
  std::uint16_t port_;
  std::string server_name_;
  std::chrono::milliseconds deadline_;
  std::chrono::steady_clock::time_point ends_at_;
  GrpcCallDone done_;
};

void start_call(GrpcCall call, GrpcCallDone done) {
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = std::move(call.root_pem);
  auto credentials = grpc::SslCredentials(tls);
  if (!credentials) {
    GrpcCallOutcome refused;
    refused.roots_refused = true;
    return done(std::move(refused));
  }
  grpc::ChannelArguments arguments;
  // For an IP address gRPC checks the certificate's address entries instead of its names.
  arguments.SetSslTargetNameOverride(call.server_name);
  // A subchannel of its own, so that no connection of an earlier fetch is reused.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  const bool ipv6 = call.host.find(':') != std::string::npos;
  const std::string target =
      "dns:///" + (ipv6 ? "[" + call.host + "]" : call.host) + ":" + std::to_string(call.port);
  auto channel = grpc::CreateCustomChannel(target, credentials, arguments);
  (new Call(std::move(channel), call, std::move(done)))->start();
}

constexpr GrpcLink kLink{kGrpcLinkAbi, start_grpc_runtime, start_call};

}  // namespace
}  // namespace tarnwell::communicator

extern "C" __attribute__((visibility("default"))) const tarnwell::communicator::GrpcLink*
tarnwell_grpc_link() {
  return &tarnwell::communicator::kLink;
}
