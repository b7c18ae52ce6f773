#pragma once

#include "proto/quorvex.grpc.pb.h"
#include "proto/quorvex.pb.h"

// The communicator's protocol messages and service, generated from quorvex.proto.
namespace tarnwell::proto {

using quorvex::Group;
using quorvex::Groups;
using quorvex::GroupsRequest;
using quorvex::MPC;

// The request path of the one call the controller makes.
inline constexpr const char* kGetGroupsMethod = "/quorvex.MPC/GetGroups";

}  // namespace tarnwell::proto
