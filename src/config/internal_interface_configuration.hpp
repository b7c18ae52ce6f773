#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/debug_form.hpp"

namespace tarnwell::config {

// A configuration as the store keeps it; fields in stored order.
struct InternalInterfaceConfiguration {
  std::string communicator_hostname;
  std::vector<std::uint8_t> group_id;
  bool is_enabled = false;

  friend bool operator==(const InternalInterfaceConfiguration&,
                         const InternalInterfaceConfiguration&) = default;
};

void debug_fmt(debug_form::Formatter& f, const InternalInterfaceConfiguration& value);

}  // namespace tarnwell::config
