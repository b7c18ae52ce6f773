/*
 * Opens the gRPC module with `dlopen`, checks its entry point and ABI number, and starts it with a
 * sink that passes gRPC's lines to the program's logger. `grpc_link` adds a mutex-guarded pointer
 * around `load_grpc_link`, so one successful load serves the later calls.
 */
#include "communicator/link_loader.hpp"

#include <dlfcn.h>

#include <mutex>

#include <fmt/format.h>

#include "base/logger.hpp"

namespace tarnwell::communicator {
namespace {

logger::Level level_of(GrpcSeverity severity) {
  switch (severity) {
    case GrpcSeverity::Info:
      return logger::Level::Info;
    case GrpcSeverity::Debug:
      return logger::Level::Debug;
    case GrpcSeverity::Error:
      break;
  }
  return logger::Level::Error;
}

// Needs static storage: the runtime keeps this pointer, and gRPC's threads log through it long
// after the load returns.
constexpr GrpcLogSink kLogSink{
    [](GrpcSeverity severity, const char* message) {
      logger::log(level_of(severity), kGrpcLogTarget, message);
    },
    [](GrpcSeverity severity) { return logger::enabled(level_of(severity), kGrpcLogTarget); },
};

}  // namespace

std::expected<const GrpcLink*, std::string> load_grpc_link(const char* file) {
  // Never closed: gRPC's threads run the module's code until the process ends.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(std::string(dlerror()));
  using Entry = const GrpcLink* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kGrpcLinkEntry));
  if (entry == nullptr) {
    // `entry` points into the module, so it must not be called once the handle is closed.
    dlclose(handle);
    return std::unexpected(fmt::format("{} has no entry point {}", file, kGrpcLinkEntry));
  }
  const GrpcLink* link = entry();
  // Checked before `start` is touched, because another ABI may lay the table out differently.
  if (link == nullptr || link->abi != kGrpcLinkAbi) {
    dlclose(handle);
    return std::unexpected(fmt::format("{} belongs to another version of Tarnwell", file));
  }
  link->start(&kLogSink);
  return link;
}

std::expected<const GrpcLink*, std::string> grpc_link() {
  static std::mutex mutex;
  static const GrpcLink* loaded = nullptr;
  // Held during the load as well, so that simultaneous first calls wait for one load.
  std::lock_guard lock(mutex);
  if (loaded == nullptr) {
    auto link = load_grpc_link(kGrpcLinkFile);
    if (!link) return link;
    loaded = *link;
  } else {
    loaded->start(&kLogSink);
  }
  return loaded;
}

}  // namespace tarnwell::communicator
