#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "config/controller_repo_error.hpp"
#include "config/cryptographic_interface.hpp"
#include "config/internal_interface_configuration.hpp"
#include "config/tool.hpp"

namespace tarnwell::config {

// The configuration repository: one stored configuration per (interface, tool) and, per
// interface, the list of tools that have one. Implementations are safe to call from several
// threads at once; callers hold them through a shared handle.
class ControllerRepo {
 public:
  virtual ~ControllerRepo() = default;

  // Stores `configuration` under (interface, tool), replacing an earlier one, and adds the tool
  // to the interface's tool list.
  virtual std::expected<void, ControllerRepoError> set_interface_configuration(
      InternalInterfaceConfiguration configuration, CryptographicInterface interface,
      Tool tool) = 0;

  // The configuration stored under exactly (interface, tool); no fallback to the "Any" entry.
  virtual std::expected<std::optional<InternalInterfaceConfiguration>, ControllerRepoError>
  get_interface_configuration(CryptographicInterface interface, Tool tool) = 0;

  // The tools listed for `interface`, in stored order; empty when none was ever configured.
  virtual std::expected<std::vector<Tool>, ControllerRepoError> get_configured_tools(
      CryptographicInterface interface) = 0;

  // Removes the configuration of (interface, tool) (absent is fine) and takes the tool out of
  // the list; an emptied list stays stored with a count of zero.
  virtual std::expected<void, ControllerRepoError> remove_interface_configuration(
      CryptographicInterface interface, Tool tool) = 0;
};

}  // namespace tarnwell::config
