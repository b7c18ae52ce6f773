/*
 * Gives command tests two back ends: a repository that fails each operation, for the error paths,
 * and a gateway on a real key-value store in a temporary home.
 */
#include "support/command_fixture.hpp"

#include "config/key_value_controller_repo.hpp"

namespace tarnwell::testing {

using config::ControllerRepoError;

std::expected<void, ControllerRepoError> FailingRepo::set_interface_configuration(
    config::InternalInterfaceConfiguration, config::CryptographicInterface, config::Tool) {
  // The reason is read at each call, so a test can change write_reason between operations.
  return std::unexpected(ControllerRepoError::store("boom").with_reason(write_reason));
}

std::expected<std::optional<config::InternalInterfaceConfiguration>, ControllerRepoError>
FailingRepo::get_interface_configuration(config::CryptographicInterface, config::Tool) {
  return std::unexpected(ControllerRepoError::store("boom"));
}

std::expected<std::vector<config::Tool>, ControllerRepoError> FailingRepo::get_configured_tools(
    config::CryptographicInterface) {
  return std::unexpected(ControllerRepoError::store("boom"));
}

std::expected<void, ControllerRepoError> FailingRepo::remove_interface_configuration(
    config::CryptographicInterface, config::Tool) {
  return std::unexpected(ControllerRepoError::store("boom").with_reason(write_reason));
}

namespace {

commands::State store_state(const TempHome& home) {
  using namespace config;
  // A store that cannot be opened makes value() throw, so the fixture fails at construction.
  return commands::State{
      std::make_shared<KeyValueControllerRepo>(open_store(home.path() / "store").value()), nullptr,
      filesystem::FileSystem()};
}

}  // namespace

// Relies on home_ being declared before gateway_: the store's directory must exist first.
CommandFixture::CommandFixture() : gateway_(store_state(home_)) {}

}  // namespace tarnwell::testing
