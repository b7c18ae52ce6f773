/*
 * Binds each command name the page may call to the function that runs it and to the JSON keys its
 * arguments are read from. The template behind each row works out the decoding from the function's
 * own parameter types, so a row holds only names. Keys are matched to parameters by position, and
 * the compiler checks their number but not their order: swapping two keys whose parameters share a
 * type still builds and hands each value to the wrong parameter.
 */
#include "gateway/command_table.hpp"

#include "commands/certificate_check.hpp"
#include "commands/certificates.hpp"
#include "commands/get_groups.hpp"
#include "commands/interface_configuration.hpp"
#include "commands/process_management.hpp"
#include "commands/setup_status.hpp"
#include "commands/tool_configurations.hpp"

namespace tarnwell::gateway {

std::vector<Command> command_table() {
  // Lookup walks the rows from the top and takes the first equal name, so a second row with the
  // same name would never run. A row without keys, such as get_setup_status, decodes nothing and
  // runs whatever `args` holds.
  return {
      command<&commands::set_interface_configuration>(
          "set_interface_configuration", "cryptographicInterface", "tool", "configuration"),
      command<&commands::get_interface_configuration>("get_interface_configuration",
                                                      "cryptographicInterface", "tool"),
      command<&commands::remove_interface_configuration>("remove_interface_configuration",
                                                         "cryptographicInterface", "tool"),
      command<&commands::get_configured_tools>("get_configured_tools", "cryptographicInterface"),
      command<&commands::get_groups>("get_groups", "communicatorHostname", "certificatePath"),
      command<&commands::store_communicator_certificate>("store_communicator_certificate",
                                                         "certificatePath", "communicatorHostname"),
      command<&commands::is_certificate_present>("is_certificate_present", "communicatorHostname"),
      command<&commands::check_certificate_file>("check_certificate_file", "certificatePath"),
      command<&commands::get_stored_certificate>("get_stored_certificate", "communicatorHostname"),
      command<&commands::spawn_interface_process>("spawn_interface_process", "creatableInterface"),
      command<&commands::kill_interface_process>("kill_interface_process", "creatableInterface"),
      command<&commands::is_interface_process_running>("is_interface_process_running",
                                                       "creatableInterface"),
      command<&commands::watch_emulators>("watch_emulators", "since"),
      command<&commands::get_setup_status>("get_setup_status"),
      command<&commands::check_communicators>("check_communicators"),
      command<&commands::get_seen_tools>("get_seen_tools"),
  };
}

}  // namespace tarnwell::gateway
