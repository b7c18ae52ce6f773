#pragma once

#include <expected>
#include <string>

#include "communicator/grpc_link.hpp"

namespace tarnwell::communicator {

// Target of the lines gRPC writes about itself.
inline constexpr const char* kGrpcLogTarget = "grpc";

// The gRPC module, loaded on the first call and kept until the process ends; every call starts
// it (see `GrpcLink::start`) with gRPC's diagnostics sent to the log under `kGrpcLogTarget`
// (ERROR as error, INFO as info, DEBUG as debug). Fails, and tries again on the next call, when
// the module is missing, can't be loaded or comes from another build; the message says which.
// Safe from any thread.
std::expected<const GrpcLink*, std::string> grpc_link();

// Loads the module in `file` (a name found through the run path, or a path) as `grpc_link`
// does, without keeping it for later calls.
std::expected<const GrpcLink*, std::string> load_grpc_link(const char* file);

}  // namespace tarnwell::communicator
