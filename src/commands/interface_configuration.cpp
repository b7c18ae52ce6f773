#include "commands/interface_configuration/interface_configuration.hpp"

#include "controller/interface_configuration/conversion/conversion.hpp"
#include "debug_form/debug_form.hpp"
#include "logger/logger.hpp"

namespace tarnwell::commands::interface_configuration {
namespace {

namespace conversion = controller::interface_configuration::conversion;
using controller::interface_configuration::FrontEndInterfaceConfiguration;
using debug_form::debug;

// The debug forms cost more than the repository call itself: build them only when written.
bool debugging() { return logger::enabled(logger::Level::Debug, kLogTarget); }

template <class Error>
void log_failure(const Error& error) {
  logger::error(kLogTarget, "{}", debug(error));
}

}  // namespace

gateway::Answer set_interface_configuration(interface::CryptographicInterface interface,
                                            interface::Tool tool,
                                            FrontEndInterfaceConfiguration configuration,
                                            const state::State& state) {
  if (debugging()) {
    logger::debug(kLogTarget,
                  "Command set_interface_configuration for interface '{}' and tool '{}' and "
                  "configuration: {}",
                  debug(interface), debug(tool), debug(configuration));
  }
  auto stored = conversion::to_internal(std::move(configuration));
  if (!stored.has_value()) {
    log_failure(stored.error());
    return std::unexpected("Could not store interface configuration");
  }
  auto saved =
      state.controller_repo->set_interface_configuration(std::move(*stored), interface, tool);
  if (!saved.has_value()) {
    log_failure(saved.error());
    return std::unexpected("Could not store interface configuration");
  }
  if (debugging()) {
    logger::debug(kLogTarget, "Command set_interface_configuration for {} and {}", debug(interface),
                  debug(tool));
  }
  return json::Json(nullptr);
}

gateway::Answer get_interface_configuration(interface::CryptographicInterface interface,
                                            interface::Tool tool, const state::State& state) {
  auto found = state.controller_repo->get_interface_configuration(interface, tool);
  if (!found.has_value()) {
    log_failure(found.error());
    return std::unexpected("Could not get interface configuration");
  }
  std::optional<FrontEndInterfaceConfiguration> result;
  if (found->has_value()) result = conversion::to_frontend(std::move(**found));
  if (debugging()) {
    logger::debug(
        kLogTarget,
        "Command get_interface_configuration for interface '{}' and tool '{}', returning {}",
        debug(interface), debug(tool), debug(result));
  }
  if (!result.has_value()) return json::Json(nullptr);
  return controller::interface_configuration::frontend_interface_configuration::to_json(*result);
}

gateway::Answer remove_interface_configuration(interface::CryptographicInterface interface,
                                               interface::Tool tool, const state::State& state) {
  if (debugging()) {
    logger::debug(kLogTarget,
                  "Command remove_interface_configuration for interface '{}' and tool '{}'",
                  debug(interface), debug(tool));
  }
  auto removed = state.controller_repo->remove_interface_configuration(interface, tool);
  if (!removed.has_value()) {
    log_failure(removed.error());
    return std::unexpected("Could not get interface configuration");
  }
  return json::Json(nullptr);
}

}  // namespace tarnwell::commands::interface_configuration
