#include "controller/endpoints/interface_configuration/interface_configuration.hpp"

#include "controller/endpoints/certificate_lookup/certificate_lookup.hpp"
#include "logger/logger.hpp"

namespace tarnwell::controller::endpoints::interface_configuration {

Reply get_configuration(const state::State& state, interface::CryptographicInterface interface,
                        const InterfaceQuery& query) {
  auto own = state.controller_repo->get_interface_configuration(interface, query.tool);
  if (!own) return reply::empty_reply(500);
  std::optional<controller::interface_configuration::InternalInterfaceConfiguration> configuration =
      std::move(*own);
  if (!configuration) {
    auto any = state.controller_repo->get_interface_configuration(interface, std::nullopt);
    if (!any) return reply::empty_reply(500);
    configuration = std::move(*any);
  }
  if (!configuration) return reply::text_reply(404, "No configuration found");

  auto certificate_path = certificate_lookup::find_certificate_path(
      state.filesystem, configuration->communicator_hostname, kLogTarget);
  if (!certificate_path) return std::move(certificate_path.error());

  const HttpInterfaceConfigurationResponse response{std::move(configuration->communicator_hostname),
                                                    std::move(*certificate_path),
                                                    std::move(configuration->group_id)};
  // The multi-line form is costly; build it only when the line will be written.
  if (logger::enabled(logger::Level::Debug, kLogTarget)) {
    logger::debug(kLogTarget, "GET /{}/configuration?tool={} -> {}", debug_form::debug(interface),
                  debug_form::debug(query.tool), debug_form::debug_pretty(response));
  }
  return reply::json_reply(to_json(response));
}

}  // namespace tarnwell::controller::endpoints::interface_configuration
