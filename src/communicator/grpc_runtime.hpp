#pragma once

#include <grpcpp/completion_queue.h>

#include "communicator/grpc_link.hpp"

// Part of the gRPC module only.
namespace tarnwell::communicator {

// Something waiting on `completion_queue()`: the tag of an operation started there is a pointer
// to one of these, and `complete` runs on the queue's thread when the operation ends.
class Completion {
 public:
  virtual ~Completion() = default;
  virtual void complete(bool ok) = 0;
};

// Initialises gRPC for the rest of the process and sends its diagnostics to `sink` instead of
// standard error. The first call does that and keeps `sink`; every call sets gRPC's verbosity
// from what the sink keeps at the time (gRPC formats nothing that would be dropped). Safe from
// any thread.
void start_grpc_runtime(const GrpcLogSink* sink);

// The process-wide queue on which calls complete, drained by one thread of its own that runs
// each `Completion`. Lives until the process ends. `start_grpc_runtime` must have run.
grpc::CompletionQueue& completion_queue();

}  // namespace tarnwell::communicator
