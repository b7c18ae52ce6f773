#pragma once

#include "debug_form/debug_form.hpp"
#include "interface/cryptographic_interface/cryptographic_interface.hpp"
#include "interface/tool/tool.hpp"

namespace tarnwell::controller::controller_repo::key_value_controller_repo::configuration_key {

// The store key of one configuration. An absent tool and the empty string are different keys.
struct ConfigurationKey {
  interface::CryptographicInterface interface;
  interface::Tool tool;

  friend bool operator==(const ConfigurationKey&, const ConfigurationKey&) = default;
};

void debug_fmt(debug_form::Formatter& f, const ConfigurationKey& key);

}  // namespace tarnwell::controller::controller_repo::key_value_controller_repo::configuration_key
