#include "api/interface_configuration_endpoint.hpp"

#include "api/certificate_lookup.hpp"
#include "base/logger.hpp"

namespace tarnwell::api {

Reply get_configuration(const State& state, config::CryptographicInterface interface,
                        const InterfaceQuery& query) {
  if (state.seen_tools && query.tool) state.seen_tools->record(interface, *query.tool);
  auto own = state.controller_repo->get_interface_configuration(interface, query.tool);
  if (!own) return empty_reply(500);
  std::optional<config::InternalInterfaceConfiguration> configuration = std::move(*own);
  if (!configuration) {
    auto any = state.controller_repo->get_interface_configuration(interface, std::nullopt);
    if (!any) return empty_reply(500);
    configuration = std::move(*any);
  }
  if (!configuration) return text_reply(404, "No configuration found");

  auto certificate_path = find_certificate_path(
      state.filesystem, configuration->communicator_hostname, kConfigurationLogTarget);
  if (!certificate_path) return std::move(certificate_path.error());

  const HttpInterfaceConfigurationResponse response{std::move(configuration->communicator_hostname),
                                                    std::move(*certificate_path),
                                                    std::move(configuration->group_id)};
  // The multi-line form is costly; build it only when the line will be written.
  if (logger::enabled(logger::Level::Debug, kConfigurationLogTarget)) {
    logger::debug(kConfigurationLogTarget, "GET /{}/configuration?tool={} -> {}",
                  debug_form::debug(interface), debug_form::debug(query.tool),
                  debug_form::debug_pretty(response));
  }
  return json_reply(to_json(response));
}

}  // namespace tarnwell::api
