#include "controller/controller_repo/key_value_controller_repo/configuration_key/configuration_key.hpp"

namespace tarnwell::controller::controller_repo::key_value_controller_repo::configuration_key {

void debug_fmt(debug_form::Formatter& f, const ConfigurationKey& key) {
  debug_form::TupleBuilder(f, "ConfigurationKey").field(key.interface).field(key.tool).finish();
}

}  // namespace tarnwell::controller::controller_repo::key_value_controller_repo::configuration_key
