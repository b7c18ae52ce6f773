#include "communicator/authentication_groups.hpp"

#include <memory>

#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>

#include "base/ascii.hpp"
#include "communicator/groups_decoder.hpp"
#include "communicator/grpc_runtime.hpp"
#include "communicator/proto.hpp"
#include "communicator/server_name.hpp"
#include "communicator/trust_roots.hpp"

namespace tarnwell::communicator {
namespace {

constexpr std::uint16_t kHttpsPort = 443;

std::string bytes_of(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string bytes;
  if (!buffer.Dump(&slices).ok()) return bytes;
  for (const auto& slice : slices) {
    bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  }
  return bytes;
}

FetchResult authentication_groups(const grpc::Status& status, const grpc::ByteBuffer& response,
                                  std::chrono::milliseconds deadline) {
  // The communicator is told the deadline too and may end the call at it before the client does.
  if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED) {
    return std::unexpected(FetchError::timed_out(deadline));
  }
  if (!status.ok()) {
    return std::unexpected(FetchError::status(status.error_code(), status.error_message()));
  }
  // gRPC lets a unary call end with OK and no message at all; its blocking API calls that
  // UNIMPLEMENTED, and so do we. A zero-length message is still a valid buffer.
  if (!response.Valid()) {
    return std::unexpected(FetchError::status(grpc::StatusCode::UNIMPLEMENTED,
                                              "No message returned for unary request"));
  }
  auto decoded = decode_groups(bytes_of(response));
  if (!decoded) return std::unexpected(FetchError::decode(decoded.error()));
  std::vector<Group> groups;
  for (const auto& g : decoded->groups()) {
    if (g.key_type() != kAuthenticationKeyType) continue;
    groups.push_back(Group{g.name(), group_id_from_identifier(g.identifier())});
  }
  return groups;
}

// One call in flight. It owns itself from the start of the call and deletes itself, closing its
// connection, when the call ends. Members go in reverse order: the reader, messages and context
// before the channel that carries them.
class Call final : public Completion {
 public:
  Call(std::shared_ptr<grpc::Channel> channel, std::chrono::milliseconds deadline, FetchDone done)
      : channel_(std::move(channel)),
        stub_(channel_),
        deadline_(deadline),
        done_(std::move(done)) {}

  void start() {
    // The channel connects only once the call starts, so this bounds the connection too.
    context_.set_deadline(std::chrono::system_clock::now() + deadline_);
    // A GroupsRequest with nothing set: zero bytes on the wire.
    grpc::Slice slice(quorvex::GroupsRequest().SerializeAsString());
    request_ = grpc::ByteBuffer(&slice, 1);
    reader_ = stub_.PrepareUnaryCall(&context_, kGetGroupsMethod, request_, &completion_queue());
    reader_->StartCall();
    reader_->Finish(&response_, &status_, this);
  }

  void complete(bool) override {
    FetchResult result = authentication_groups(status_, response_, deadline_);
    FetchDone done = std::move(done_);
    delete this;
    done(std::move(result));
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
  FetchDone done_;
};

std::expected<std::string, FetchError> channel_target(const Uri& uri) {
  if (!text::ascii_equals_ignoring_case(uri.scheme(), "https")) {
    return std::unexpected(FetchError::invalid_endpoint("scheme is not https"));
  }
  if (uri.host().empty()) return std::unexpected(FetchError::invalid_endpoint("no host"));
  const std::string host = uri.host_is_ipv6() ? "[" + uri.host() + "]" : uri.host();
  return "dns:///" + host + ":" + std::to_string(uri.port().value_or(kHttpsPort));
}

}  // namespace

void get_authentication_groups(const Uri& uri, std::string hostname, std::string certificate_pem,
                               FetchDone done, std::chrono::milliseconds deadline) {
  auto roots = read_trust_roots(certificate_pem);
  if (!roots) return done(std::unexpected(roots.error()));
  const std::string server_name = tls_server_name(hostname);
  if (!is_valid_server_name(server_name)) {
    return done(std::unexpected(FetchError::invalid_server_name(std::move(hostname))));
  }
  auto target = channel_target(uri);
  if (!target) return done(std::unexpected(target.error()));

  ensure_grpc_runtime();
  // Roots are always given: with none, gRPC would trust its built-in and the system's roots.
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = std::move(roots->pem);
  auto credentials = grpc::SslCredentials(tls);
  if (!credentials) {
    return done(std::unexpected(FetchError::invalid_certificate("TLS settings rejected")));
  }
  grpc::ChannelArguments arguments;
  // For an IP address gRPC checks the certificate's address entries instead of its names.
  arguments.SetSslTargetNameOverride(server_name);
  // A subchannel of its own, so that no connection of an earlier fetch is reused.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);

  (new Call(grpc::CreateCustomChannel(*target, credentials, arguments), deadline, std::move(done)))
      ->start();
}

}  // namespace tarnwell::communicator
