#include "gateway/command_table/command_table.hpp"

#include "commands/certificates/certificates.hpp"
#include "commands/get_groups/get_groups.hpp"
#include "commands/interface_configuration/interface_configuration.hpp"
#include "commands/process_management/process_management.hpp"
#include "commands/tool_configurations/tool_configurations.hpp"

namespace tarnwell::gateway::command_table {

std::vector<Command> command_table() {
  namespace configuration = commands::interface_configuration;
  namespace tools = commands::tool_configurations;
  namespace certificates = commands::certificates;
  namespace processes = commands::process_management;
  using command::command;
  return {
      command<&configuration::set_interface_configuration>(
          "set_interface_configuration", "cryptographicInterface", "tool", "configuration"),
      command<&configuration::get_interface_configuration>("get_interface_configuration",
                                                           "cryptographicInterface", "tool"),
      command<&configuration::remove_interface_configuration>("remove_interface_configuration",
                                                              "cryptographicInterface", "tool"),
      command<&tools::get_configured_tools>("get_configured_tools", "cryptographicInterface"),
      command<&commands::get_groups::get_groups>("get_groups", "communicatorHostname"),
      command<&certificates::store_communicator_certificate>(
          "store_communicator_certificate", "certificatePath", "communicatorHostname"),
      command<&certificates::is_certificate_present>("is_certificate_present",
                                                     "communicatorHostname"),
      command<&processes::spawn_interface_process>("spawn_interface_process", "creatableInterface"),
      command<&processes::kill_interface_process>("kill_interface_process", "creatableInterface"),
      command<&processes::is_interface_process_running>("is_interface_process_running",
                                                        "creatableInterface"),
  };
}

}  // namespace tarnwell::gateway::command_table
