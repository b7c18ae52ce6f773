/*
 * Serves gRPC over TLS on a loopback address so that a client can be tested against chosen
 * answers. `start` picks a service by the variant in the options: the generated one, which copies
 * out a list of groups, or the generic one, which makes a reactor per call that gathers the
 * request, records it, and then sends raw bytes, a status or nothing. Recorded calls pass from the
 * reactors to `calls()` through a shared recorder guarded by a mutex. The communicator owns the
 * services and must keep them until its server has stopped, which the destructor waits for.
 */
#include "communicator/test_communicator/test_communicator.hpp"

#include <unistd.h>
#include <random>

#include <fmt/format.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include "commands/get_groups.hpp"
#include "communicator/test_communicator/loopback_listener.hpp"

namespace tarnwell::testing {

// Held by shared pointer from the communicator, the raw service and its reactors, which write to
// it from gRPC's threads. `calls` may be touched only with `mutex` held.
struct TestCommunicator::Recorder {
  mutable std::mutex mutex;
  std::vector<RecordedCall> calls;
};

namespace {

class GroupsService final : public quorvex::MPC::CallbackService {
 public:
  explicit GroupsService(std::vector<quorvex::Group> groups) : groups_(std::move(groups)) {}

  grpc::ServerUnaryReactor* GetGroups(grpc::CallbackServerContext* context,
                                      const quorvex::GroupsRequest*,
                                      quorvex::Groups* response) override {
    for (const auto& group : groups_) *response->add_groups() = group;
    auto* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

 private:
  std::vector<quorvex::Group> groups_;
};

// Reads every request message until the client half-closes, then answers with the raw bytes.
class RawReactor final : public grpc::ServerGenericBidiReactor {
 public:
  RawReactor(grpc::GenericCallbackServerContext* context, RawAnswer answer,
             std::shared_ptr<TestCommunicator::Recorder> recorder)
      : answer_(std::move(answer)), recorder_(std::move(recorder)) {
    // The method and deadline are copied before the first read starts; after that, only
    // `OnReadDone` changes `call_`.
    call_.method = context->method();
    call_.deadline = context->deadline();
    StartRead(&request_);
  }

  void OnCancel() override {
    // A cancelled call must still be finished; the others finish once the request is read.
    if (answer_.never_answers) Finish(grpc::Status::CANCELLED);
  }

  void OnReadDone(bool ok) override {
    if (ok) {
      // The bytes are copied out first because `request_` is cleared and reused for the next
      // message.
      call_.messages.push_back(bytes_of(request_));
      request_.Clear();
      StartRead(&request_);
      return;
    }
    {
      // `ok` is false once no more messages come. The call is recorded before it is answered, so a
      // client that holds its answer can already find the call in `calls()`.
      std::lock_guard lock(recorder_->mutex);
      recorder_->calls.push_back(call_);
    }
    // The call stays open here, and `OnCancel` is what finishes it.
    if (answer_.never_answers) return;
    // An empty string in `bytes` is not the same as none: it passes this test and goes out as a
    // message of zero bytes.
    if (!answer_.status.ok() || !answer_.bytes) {
      Finish(answer_.status);
      return;
    }
    grpc::Slice slice(*answer_.bytes);
    // The write completes later, so the buffer is a member and not a local.
    response_ = grpc::ByteBuffer(&slice, 1);
    StartWriteAndFinish(&response_, grpc::WriteOptions(), grpc::Status::OK);
  }

  // gRPC makes no further callback after this one, so the reactor created with `new` in
  // `CreateReactor` can free itself.
  void OnDone() override { delete this; }

 private:
  static std::string bytes_of(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    std::string bytes;
    (void)buffer.Dump(&slices);
    // A byte buffer may be split over several slices; joining them in order restores the message.
    for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
    return bytes;
  }

  RawAnswer answer_;
  std::shared_ptr<TestCommunicator::Recorder> recorder_;
  RecordedCall call_;
  grpc::ByteBuffer request_;
  grpc::ByteBuffer response_;
};

class RawService final : public grpc::CallbackGenericService {
 public:
  RawService(RawAnswer answer, std::shared_ptr<TestCommunicator::Recorder> recorder)
      : answer_(std::move(answer)), recorder_(std::move(recorder)) {}

  grpc::ServerGenericBidiReactor* CreateReactor(
      grpc::GenericCallbackServerContext* context) override {
    return new RawReactor(context, answer_, recorder_);
  }

 private:
  RawAnswer answer_;
  std::shared_ptr<TestCommunicator::Recorder> recorder_;
};

}  // namespace

std::unique_ptr<TestCommunicator> TestCommunicator::start(Options options) {
  std::unique_ptr<TestCommunicator> communicator(new TestCommunicator());
  communicator->address_ = options.address;
  communicator->recorder_ = std::make_shared<Recorder>();

  grpc::SslServerCredentialsOptions tls;
  tls.pem_key_cert_pairs.push_back({options.identity.key_pem, options.identity.certificate_pem});
  grpc::ServerBuilder builder;
  // Without port sharing, a second server on the same address and port fails to start instead of
  // taking half of the first one's connections.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  // `port_` is filled in while the server starts: with port 0 it receives the port that was
  // picked, and it stays 0 if binding fails, which is tested below.
  builder.AddListeningPort(fmt::format("{}:{}", options.address, options.port),
                           grpc::SslServerCredentials(tls), &communicator->port_);
  if (auto* groups = std::get_if<std::vector<quorvex::Group>>(&options.answer)) {
    communicator->groups_service_ = std::make_unique<GroupsService>(std::move(*groups));
    // The builder takes a bare pointer, so the communicator keeps ownership of the service.
    builder.RegisterService(communicator->groups_service_.get());
  } else {
    communicator->raw_service_ =
        std::make_unique<RawService>(std::get<RawAnswer>(options.answer), communicator->recorder_);
    builder.RegisterCallbackGenericService(communicator->raw_service_.get());
  }
  communicator->server_ = builder.BuildAndStart();
  if (!communicator->server_ || communicator->port_ == 0) return nullptr;
  return communicator;
}

TestCommunicator::~TestCommunicator() {
  if (server_) {
    // Calls still open after one second are cancelled. That ends the calls that are never
    // answered, which would otherwise hold up the shutdown for good.
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
    server_->Wait();
  }
}

std::string TestCommunicator::uri() const { return fmt::format("https://{}:{}", address_, port_); }

std::vector<RecordedCall> TestCommunicator::calls() const {
  std::lock_guard lock(recorder_->mutex);
  return recorder_->calls;
}

quorvex::Group make_group(std::string identifier, std::string name, int key_type) {
  quorvex::Group group;
  group.set_identifier(std::move(identifier));
  group.set_name(std::move(name));
  group.set_key_type(key_type);
  group.set_threshold(2);
  group.add_device_ids("device");
  return group;
}

std::unique_ptr<TestCommunicator> start_on_communicator_port(
    const CertificateAuthority& ca, std::variant<std::vector<quorvex::Group>, RawAnswer> answer,
    std::string& address) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> octet(1, 254);
  // Each attempt needs a new certificate, since it is issued for the address just drawn. `answer`
  // is copied and not moved, so it is still there for the next attempt. If all 20 fail, `address`
  // holds the last one tried.
  for (int attempt = 0; attempt < 20; ++attempt) {
    address = fmt::format("127.{}.{}.{}", octet(random), octet(random), octet(random));
    auto communicator = TestCommunicator::start(
        {ca.issue({}, {address}), answer, address, std::stoi(commands::QUORVEX_GRPC_PORT)});
    if (communicator) return communicator;
  }
  return nullptr;
}

TcpProbe::TcpProbe() : acceptor_("TcpProbe", [this](int) { ++accepted_; }) {}

std::string TcpProbe::uri() const { return fmt::format("https://127.0.0.1:{}", acceptor_.port()); }

int closed_port() {
  int port = 0;
  ::close(listen_on_loopback("closed_port", port));
  return port;
}

}  // namespace tarnwell::testing
