/*
 * Prints the stored form of a configuration for debugging, with fields in the struct's order,
 * which differs from the front-end form's.
 */
#include "config/internal_interface_configuration.hpp"

namespace tarnwell::config {

void debug_fmt(debug_form::Formatter& f, const InternalInterfaceConfiguration& value) {
  debug_form::RecordBuilder(f, "InternalInterfaceConfiguration")
      .field("communicator_hostname", value.communicator_hostname)
      .field("group_id", value.group_id)
      .field("is_enabled", value.is_enabled)
      .finish();
}

}  // namespace tarnwell::config
