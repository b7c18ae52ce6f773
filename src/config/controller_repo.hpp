#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "controller/controller_repo/controller_repo_error/controller_repo_error.hpp"
#include "controller/interface_configuration/internal_interface_configuration/internal_interface_configuration.hpp"
#include "interface/cryptographic_interface/cryptographic_interface.hpp"
#include "interface/tool/tool.hpp"

namespace tarnwell::controller::controller_repo {

// The configuration repository: one stored configuration per (interface, tool) and, per
// interface, the list of tools that have one. Implementations are safe to call from several
// threads at once; callers hold them through a shared handle.
class ControllerRepo {
 public:
  virtual ~ControllerRepo() = default;

  // Stores `configuration` under (interface, tool), replacing an earlier one, and adds the tool
  // to the interface's tool list. A failure after the configuration was written leaves it stored.
  virtual std::expected<void, ControllerRepoError> set_interface_configuration(
      interface_configuration::InternalInterfaceConfiguration configuration,
      interface::CryptographicInterface interface, interface::Tool tool) = 0;

  // The configuration stored under exactly (interface, tool); no fallback to the "Any" entry.
  virtual std::expected<std::optional<interface_configuration::InternalInterfaceConfiguration>,
                        ControllerRepoError>
  get_interface_configuration(interface::CryptographicInterface interface,
                              interface::Tool tool) = 0;

  // The tools listed for `interface`, in stored order; empty when none was ever configured.
  virtual std::expected<std::vector<interface::Tool>, ControllerRepoError> get_configured_tools(
      interface::CryptographicInterface interface) = 0;

  // Removes the configuration of (interface, tool) (absent is fine) and takes the tool out of
  // the list; an emptied list stays stored with a count of zero.
  virtual std::expected<void, ControllerRepoError> remove_interface_configuration(
      interface::CryptographicInterface interface, interface::Tool tool) = 0;
};

}  // namespace tarnwell::controller::controller_repo
