/*
 * Writes a configuration key's debug form as a tuple, interface before tool.
 */
#include "config/configuration_key.hpp"

namespace tarnwell::config {

void debug_fmt(debug_form::Formatter& f, const ConfigurationKey& key) {
  debug_form::TupleBuilder(f, "ConfigurationKey").field(key.interface).field(key.tool).finish();
}

}  // namespace tarnwell::config
