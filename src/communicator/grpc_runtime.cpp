#include "communicator/grpc_runtime.hpp"

#include <mutex>
#include <thread>

#include <grpc/grpc.h>
#include <grpc/support/log.h>

#include "base/logger.hpp"

namespace tarnwell::communicator {
namespace {

void forward_to_log(gpr_log_func_args* args) {
  logger::Level level = logger::Level::Error;
  if (args->severity == GPR_LOG_SEVERITY_INFO) level = logger::Level::Info;
  if (args->severity == GPR_LOG_SEVERITY_DEBUG) level = logger::Level::Debug;
  logger::log(level, kGrpcLogTarget, args->message != nullptr ? args->message : "");
}

gpr_log_severity verbosity() {
  if (logger::enabled(logger::Level::Debug, kGrpcLogTarget)) return GPR_LOG_SEVERITY_DEBUG;
  if (logger::enabled(logger::Level::Info, kGrpcLogTarget)) return GPR_LOG_SEVERITY_INFO;
  return GPR_LOG_SEVERITY_ERROR;
}

void drain(grpc::CompletionQueue* queue) {
  void* tag = nullptr;
  bool ok = false;
  while (queue->Next(&tag, &ok)) static_cast<Completion*>(tag)->complete(ok);
}

}  // namespace

void ensure_grpc_runtime() {
  static std::once_flag once;
  std::call_once(once, [] {
    gpr_set_log_function(forward_to_log);
    gpr_set_log_verbosity(verbosity());
    // Held for good: otherwise the last channel of every fetch would shut gRPC down and the
    // next fetch would start it up again.
    grpc_init();
  });
  // Follows a logger installed or changed since; gRPC only formats what passes.
  gpr_set_log_verbosity(verbosity());
}

grpc::CompletionQueue& completion_queue() {
  // Our own queue rather than gRPC's callback API: there, the shared queue of callbacks is torn
  // down, under the thread running the callback, when the last channel goes, and every fetch
  // closes its channel from its completion.
  static grpc::CompletionQueue* queue = [] {
    ensure_grpc_runtime();
    auto* q = new grpc::CompletionQueue();
    std::thread(drain, q).detach();
    return q;
  }();
  return *queue;
}

}  // namespace tarnwell::communicator
