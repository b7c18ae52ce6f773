#pragma once

#include <memory>

#include "controller/controller_repo/controller_repo.hpp"
#include "gateway/gateway.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {

// A repository whose every operation fails with `Store("boom")`.
class FailingRepo : public controller::controller_repo::ControllerRepo {
 public:
  std::expected<void, controller::controller_repo::ControllerRepoError> set_interface_configuration(
      controller::interface_configuration::InternalInterfaceConfiguration,
      interface::CryptographicInterface, interface::Tool) override;
  std::expected<std::optional<controller::interface_configuration::InternalInterfaceConfiguration>,
                controller::controller_repo::ControllerRepoError>
      get_interface_configuration(interface::CryptographicInterface, interface::Tool) override;
  std::expected<std::vector<interface::Tool>, controller::controller_repo::ControllerRepoError>
      get_configured_tools(interface::CryptographicInterface) override;
  std::expected<void, controller::controller_repo::ControllerRepoError>
      remove_interface_configuration(interface::CryptographicInterface, interface::Tool) override;
};

// The product's gateway on a real store in a fresh home.
class CommandFixture {
 protected:
  TempHome home_;
  gateway::Gateway gateway_;
  CommandFixture();
};

}  // namespace tarnwell::testing
