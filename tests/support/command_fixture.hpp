#pragma once

#include <memory>
#include <string>

#include "config/controller_repo.hpp"
#include "gateway/gateway.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {

// A repository whose every operation fails with `Store("boom")`; its saves and removals carry
// `write_reason` as what a person reads about them.
class FailingRepo : public config::ControllerRepo {
 public:
  std::string write_reason;

  std::expected<void, config::ControllerRepoError> set_interface_configuration(
      config::InternalInterfaceConfiguration, config::CryptographicInterface,
      config::Tool) override;
  std::expected<std::optional<config::InternalInterfaceConfiguration>, config::ControllerRepoError>
      get_interface_configuration(config::CryptographicInterface, config::Tool) override;
  std::expected<std::vector<config::Tool>, config::ControllerRepoError> get_configured_tools(
      config::CryptographicInterface) override;
  std::expected<void, config::ControllerRepoError> remove_interface_configuration(
      config::CryptographicInterface, config::Tool) override;
};

// The product's gateway on a real store in a fresh home.
class CommandFixture {
 protected:
  TempHome home_;
  gateway::Gateway gateway_;
  CommandFixture();
};

}  // namespace tarnwell::testing
