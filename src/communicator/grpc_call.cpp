// The gRPC module's one call and its entry point. Everything here is built into
// libtarnwell-grpc.so, which the program loads at its first group fetch, so that a tray app that
// never fetches never maps gRPC.
#include <memory>

#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>

#include "communicator/grpc_link.hpp"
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
  Call(std::shared_ptr<grpc::Channel> channel, std::chrono::milliseconds deadline,
       GrpcCallDone done)
      : channel_(std::move(channel)),
        stub_(channel_),
        deadline_(deadline),
        done_(std::move(done)) {}

  void start() {
    // The channel connects only once the call starts, so this bounds the connection too.
    context_.set_deadline(std::chrono::system_clock::now() + deadline_);
    // A GroupsRequest with nothing set is zero bytes on the wire.
    grpc::Slice empty("");
    request_ = grpc::ByteBuffer(&empty, 1);
    reader_ = stub_.PrepareUnaryCall(&context_, kGetGroupsMethod, request_, &completion_queue());
    reader_->StartCall();
    reader_->Finish(&response_, &status_, this);
  }

  void complete(bool) override {
    GrpcCallOutcome outcome{status_.error_code(), status_.error_message(), std::nullopt};
    // gRPC lets a unary call end with OK and no message at all; a zero-length message is still
    // a valid buffer.
    if (response_.Valid()) outcome.answer = bytes_of(response_);
    GrpcCallDone done = std::move(done_);
    delete this;
    done(std::move(outcome));
  }

 private:
  std::shared_ptr<grpc::Channel> channel_;
  grpc::GenericStub stub_;
  grpc::ClientContext context_;
  grpc::ByteBuffer request_;
  grpc::ByteBuffer response_;
  grpc::Status status_;
  std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader_;
  std::chrono::milliseconds deadline_;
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
  auto channel = grpc::CreateCustomChannel(call.target, credentials, arguments);
  (new Call(std::move(channel), call.deadline, std::move(done)))->start();
}

constexpr GrpcLink kLink{kGrpcLinkAbi, start_grpc_runtime, start_call};

}  // namespace
}  // namespace tarnwell::communicator

extern "C" __attribute__((visibility("default"))) const tarnwell::communicator::GrpcLink*
tarnwell_grpc_link() {
  return &tarnwell::communicator::kLink;
}
