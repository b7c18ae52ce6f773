#pragma once

#include <grpcpp/completion_queue.h>

namespace tarnwell::communicator {

// Target of the lines gRPC writes about itself.
inline constexpr const char* kGrpcLogTarget = "grpc";

// Something waiting on `completion_queue()`: the tag of an operation started there is a pointer
// to one of these, and `complete` runs on the queue's thread when the operation ends.
class Completion {
 public:
  virtual ~Completion() = default;
  virtual void complete(bool ok) = 0;
};

// Initialises gRPC for the rest of the process and sends its diagnostics to the log under
// `kGrpcLogTarget` instead of standard error (ERROR as error, INFO as info, DEBUG as debug). The
// first call does that; every call sets gRPC's verbosity from what the logger lets through for
// that target at the time (gRPC formats nothing the filter would drop). Safe from any thread.
// Start-up calls it once the logger is installed; every fetch calls it before making a channel.
void ensure_grpc_runtime();

// The process-wide queue on which fetches complete, drained by one thread of its own that runs
// each `Completion`. Lives until the process ends. Calls `ensure_grpc_runtime` first.
grpc::CompletionQueue& completion_queue();

}  // namespace tarnwell::communicator
