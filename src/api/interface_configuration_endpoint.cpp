#include "api/interface_configuration_endpoint.hpp"

#include <sys/stat.h>
#include <cstdlib>
#include <optional>
#include <string>

#include "api/certificate_lookup.hpp"
#include "base/logger.hpp"

namespace tarnwell::api {
namespace {

// The last 200 body this thread built and what it depends on: the same configuration under the
// same home directory gives the same bytes as long as the certificate file is there, which is
// still checked for each request.
struct LastAnswer {
  std::string home;
  config::InternalInterfaceConfiguration configuration;
  std::string certificate_path;
  std::string body;
};

thread_local std::optional<LastAnswer> last_answer;

// The body of the last answer when it still holds; only for an absolute home, whose paths do not
// depend on the working directory.
std::optional<std::string> repeated_answer(const config::InternalInterfaceConfiguration& found,
                                           std::string_view home) {
  if (!last_answer || last_answer->home != home || last_answer->configuration != found) {
    return std::nullopt;
  }
  struct stat info {};
  if (::stat(last_answer->certificate_path.c_str(), &info) != 0) return std::nullopt;
  return last_answer->body;
}

}  // namespace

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

  const bool logged = logger::enabled(logger::Level::Debug, kConfigurationLogTarget);
  const char* home_variable = std::getenv("HOME");
  const std::string_view home = home_variable != nullptr ? home_variable : "";
  const bool repeatable = !logged && home.starts_with('/');
  if (repeatable) {
    if (auto body = repeated_answer(*configuration, home)) {
      return Reply{200, "application/json", std::move(*body)};
    }
  }

  auto certificate_path = find_certificate_path(
      state.filesystem, configuration->communicator_hostname, kConfigurationLogTarget);
  if (!certificate_path) return std::move(certificate_path.error());

  const HttpInterfaceConfigurationResponse response{configuration->communicator_hostname,
                                                    *certificate_path, configuration->group_id};
  // The multi-line form is costly; build it only when the line will be written.
  if (logged) {
    logger::debug(kConfigurationLogTarget, "GET /{}/configuration?tool={} -> {}",
                  debug_form::debug(interface), debug_form::debug(query.tool),
                  debug_form::debug_pretty(response));
  }
  Reply reply = json_reply(to_json(response));
  if (repeatable) {
    last_answer = LastAnswer{std::string(home), std::move(*configuration),
                             std::move(*certificate_path), reply.body};
  }
  return reply;
}

}  // namespace tarnwell::api
