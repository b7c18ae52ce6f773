#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <grpcpp/server.h>
#include <grpcpp/support/status.h>

#include "communicator/quorvex.grpc.pb.h"
#include "communicator/quorvex.pb.h"
#include "communicator/test_communicator/loopback_listener.hpp"
#include "communicator/test_communicator/test_certificates.hpp"

namespace tarnwell::testing {

// The bytes a raw communicator answers `GetGroups` with; none for an OK status without a message.
// With `never_answers`, it reads the request and then answers nothing until the call is
// cancelled (by the client's deadline, or when the communicator stops). A status other than OK is
// answered instead of any bytes.
struct RawAnswer {
  std::optional<std::string> bytes;
  bool never_answers = false;
  grpc::Status status = grpc::Status::OK;
};

// One call as the raw communicator saw it.
struct RecordedCall {
  std::string method;
  // Each request message's bytes, in order.
  std::vector<std::string> messages;
  // The client's deadline; `time_point::max()` for none.
  std::chrono::system_clock::time_point deadline;
};

// A communicator for tests: a gRPC server with TLS on a loopback address that answers
// `quorvex.MPC/GetGroups` either from a list of groups (the generated service) or with
// hand-made bytes (a generic service, which also records every call).
class TestCommunicator {
 public:
  struct Options {
    Identity identity;
    std::variant<std::vector<quorvex::Group>, RawAnswer> answer;
    // An IPv6 address goes in brackets: "[::1]".
    std::string address = "127.0.0.1";
    // 0 picks a free port.
    int port = 0;
  };

  // Starts serving; nothing when the address cannot be bound.
  static std::unique_ptr<TestCommunicator> start(Options options);
  ~TestCommunicator();
  TestCommunicator(const TestCommunicator&) = delete;
  TestCommunicator& operator=(const TestCommunicator&) = delete;

  int port() const { return port_; }
  // "https://<address>:<port>".
  std::string uri() const;
  // The calls the raw handler answered so far; always empty for a list of groups.
  std::vector<RecordedCall> calls() const;

  struct Recorder;

 private:
  TestCommunicator() = default;
  std::string address_;
  int port_ = 0;
  std::shared_ptr<Recorder> recorder_;
  std::unique_ptr<grpc::Service> groups_service_;
  std::unique_ptr<grpc::CallbackGenericService> raw_service_;
  std::unique_ptr<grpc::Server> server_;
};

// A group message with the given fields, and a threshold and a device id besides, so that the
// fields the controller does not use are on the wire too.
quorvex::Group make_group(std::string identifier, std::string name, int key_type);

// Starts a communicator on the product's communicator port (1337) of a loopback address of its
// own, 127.x.y.z picked at random (a few are tried), so that tests running at the same time do
// not collide. Its certificate is issued by `ca` for that address, which `address` receives.
std::unique_ptr<TestCommunicator> start_on_communicator_port(
    const CertificateAuthority& ca, std::variant<std::vector<quorvex::Group>, RawAnswer> answer,
    std::string& address);

// A plain TCP listener on 127.0.0.1 that accepts and at once closes every connection, counting
// them: it tells whether a client connected at all.
class TcpProbe {
 public:
  TcpProbe();

  int port() const { return acceptor_.port(); }
  std::string uri() const;
  int accepted() const { return accepted_.load(); }

 private:
  std::atomic<int> accepted_{0};
  // Last, so that it stops before what it counts into goes.
  LoopbackAcceptor acceptor_;
};

// A port on 127.0.0.1 on which nothing listens (listened on once, then closed).
int closed_port();

}  // namespace tarnwell::testing
