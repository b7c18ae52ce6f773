#include "communicator/grpc_runtime.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include <grpc/grpc.h>
#include <grpc/support/log.h>

namespace tarnwell::communicator {
namespace {

std::atomic<const GrpcLogSink*> log_sink{nullptr};

void forward_to_sink(gpr_log_func_args* args) {
  GrpcSeverity severity = GrpcSeverity::Error;
  if (args->severity == GPR_LOG_SEVERITY_INFO) severity = GrpcSeverity::Info;
  if (args->severity == GPR_LOG_SEVERITY_DEBUG) severity = GrpcSeverity::Debug;
  if (const GrpcLogSink* sink = log_sink.load()) {
    sink->log(severity, args->message != nullptr ? args->message : "");
  }
}

gpr_log_severity verbosity(const GrpcLogSink& sink) {
  if (sink.enabled(GrpcSeverity::Debug)) return GPR_LOG_SEVERITY_DEBUG;
  if (sink.enabled(GrpcSeverity::Info)) return GPR_LOG_SEVERITY_INFO;
  return GPR_LOG_SEVERITY_ERROR;
}

void drain(grpc::CompletionQueue* queue) {
  void* tag = nullptr;
  bool ok = false;
  while (queue->Next(&tag, &ok)) static_cast<Completion*>(tag)->complete(ok);
}

}  // namespace

void start_grpc_runtime(const GrpcLogSink* sink) {
  static std::once_flag once;
  std::call_once(once, [sink] {
    log_sink.store(sink);
    gpr_set_log_function(forward_to_sink);
    gpr_set_log_verbosity(verbosity(*sink));
    // Held for good: otherwise the last channel of every fetch would shut gRPC down and the
    // next fetch would start it up again.
    grpc_init();
  });
  // Follows a log filter changed since; gRPC only formats what passes.
  gpr_set_log_verbosity(verbosity(*log_sink.load()));
}

grpc::CompletionQueue& completion_queue() {
  // Our own queue rather than gRPC's callback API: there, the shared queue of callbacks is torn
  // down, under the thread running the callback, when the last channel goes, and every fetch
  // closes its channel from its completion.
  static grpc::CompletionQueue* queue = [] {
    auto* q = new grpc::CompletionQueue();
    std::thread(drain, q).detach();
    return q;
  }();
  return *queue;
}

}  // namespace tarnwell::communicator
