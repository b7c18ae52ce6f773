#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the program and its gRPC module (libtarnwell-grpc.so, loaded at the first group fetch)
// hand each other. Both sides are built from this header in one build; `abi` tells a module of
// another build apart, such as one an upgrade installed under a program still running.
namespace tarnwell::communicator {

inline constexpr int kGrpcLinkAbi = 2;
// The module's file, found through the program's run path.
inline constexpr const char* kGrpcLinkFile = "libtarnwell-grpc.so";
// The one symbol the module exports: `const GrpcLink* tarnwell_grpc_link()`.
inline constexpr const char* kGrpcLinkEntry = "tarnwell_grpc_link";

// gRPC's diagnostics, by the severities it has.
enum class GrpcSeverity { Error, Info, Debug };

// Where the module sends gRPC's diagnostics, and which of them would be kept.
struct GrpcLogSink {
  void (*log)(GrpcSeverity severity, const char* message);
  bool (*enabled)(GrpcSeverity severity);
};

// One unary `GetGroups` call with an empty request over a fresh TLS channel.
struct GrpcCall {
  std::string host;  // a DNS name or an IP address (IPv6 without brackets)
  std::uint16_t port = 0;
  std::string server_name;  // the name (or IP address) the server's certificate must hold
  std::string root_pem;     // the only certificates trusted; never empty
  std::chrono::milliseconds deadline;
};

// How a call ended: its status, and the answer's bytes when one came.
struct GrpcCallOutcome {
  int status_code = 0;
  std::string status_message;
  std::optional<std::string> answer;
  // gRPC refused the trusted certificates; nothing was sent.
  bool roots_refused = false;
  // When the handshake failed on the host's certificates: the ones it sends (DER, its own
  // first), read in a second handshake that checks nothing; empty when that got no certificate
  // either within the call's deadline.
  std::vector<std::string> peer_chain;
};

using GrpcCallDone = std::function<void(GrpcCallOutcome)>;

struct GrpcLink {
  int abi;
  // Starts gRPC on its first call, with its diagnostics sent to `sink` for good; every call sets
  // gRPC's verbosity from `sink.enabled` at the time. Safe from any thread.
  void (*start)(const GrpcLogSink* sink);
  // Starts `call` and returns at once; `done` runs once: on the module's own thread when the
  // call ends, on a thread of its own after the second handshake, or on the caller's when the
  // call could not start.
  void (*call)(GrpcCall call, GrpcCallDone done);
};

}  // namespace tarnwell::communicator
