#include "support/command_fixture.hpp"

#include "controller/controller_repo/key_value_controller_repo/key_value_controller_repo.hpp"

namespace tarnwell::testing {

using controller::controller_repo::ControllerRepoError;

std::expected<void, ControllerRepoError> FailingRepo::set_interface_configuration(
    controller::interface_configuration::InternalInterfaceConfiguration,
    interface::CryptographicInterface, interface::Tool) {
  return std::unexpected(ControllerRepoError::store("boom"));
}

std::expected<std::optional<controller::interface_configuration::InternalInterfaceConfiguration>,
              ControllerRepoError>
FailingRepo::get_interface_configuration(interface::CryptographicInterface, interface::Tool) {
  return std::unexpected(ControllerRepoError::store("boom"));
}

std::expected<std::vector<interface::Tool>, ControllerRepoError> FailingRepo::get_configured_tools(
    interface::CryptographicInterface) {
  return std::unexpected(ControllerRepoError::store("boom"));
}

std::expected<void, ControllerRepoError> FailingRepo::remove_interface_configuration(
    interface::CryptographicInterface, interface::Tool) {
  return std::unexpected(ControllerRepoError::store("boom"));
}

namespace {

state::State store_state(const TempHome& home) {
  using namespace controller::controller_repo::key_value_controller_repo;
  return state::State{
      std::make_shared<KeyValueControllerRepo>(open_store(home.path() / "store").value()), nullptr,
      filesystem::FileSystem()};
}

}  // namespace

CommandFixture::CommandFixture() : gateway_(store_state(home_)) {}

}  // namespace tarnwell::testing
