#pragma once

#include <vector>

#include "gateway/command.hpp"

namespace tarnwell::gateway {

// The product's commands with their JSON argument keys in decoding order.
std::vector<Command> command_table();

}  // namespace tarnwell::gateway
