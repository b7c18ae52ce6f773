#pragma once

#include "base/debug_form.hpp"
#include "config/cryptographic_interface.hpp"
#include "config/tool.hpp"

namespace tarnwell::config {

// The store key of one configuration. An absent tool and the empty string are different keys.
struct ConfigurationKey {
  CryptographicInterface interface;
  Tool tool;

  friend bool operator==(const ConfigurationKey&, const ConfigurationKey&) = default;
};

void debug_fmt(debug_form::Formatter& f, const ConfigurationKey& key);

}  // namespace tarnwell::config
