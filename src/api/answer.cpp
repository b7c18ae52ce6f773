/*
 * Turns a GET target into a reply by trying the parsed route's alternatives, then the seen-tools
 * path, and falling back to an empty 404. The configuration handler gets its interface and query
 * already parsed.
 */
#include "api/answer.hpp"

#include "api/communicator_certificate_path_endpoint.hpp"
#include "api/interface_configuration_endpoint.hpp"
#include "api/router.hpp"
#include "api/seen_tools_endpoint.hpp"

namespace tarnwell::api {

Reply answer_get(const State& state, std::string_view target) {
  const Route matched = route(target);
  if (const auto* get = std::get_if<GetConfiguration>(&matched)) {
    auto interface = config::parse_cryptographic_interface(get->interface_name);
    // Checked before the query, so a request wrong in both gets 404, not 400.
    if (!interface) return text_reply(404, interface.error());
    auto query = parse(get->query);
    if (!query) {
      return text_reply(400, "Query deserialize error: " + query.error());
    }
    return get_configuration(state, *interface, *query);
  }
  if (const auto* get = std::get_if<GetCommunicatorCertificatePath>(&matched)) {
    return get_communicator_certificate_path(state, get->hostname);
  }
  if (is_seen_tools_target(target)) return get_seen_tools(state);
  return empty_reply(404);
}

}  // namespace tarnwell::api
