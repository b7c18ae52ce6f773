#pragma once

#include "communicator/quorvex.grpc.pb.h"
#include "communicator/quorvex.pb.h"

// The communicator's protocol messages and service, generated from quorvex.proto.
namespace tarnwell::communicator {

// The request path of the one call the controller makes.
inline constexpr const char* kGetGroupsMethod = "/quorvex.MPC/GetGroups";

}  // namespace tarnwell::communicator
