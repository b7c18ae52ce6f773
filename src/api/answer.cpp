#include "controller/server/answer/answer.hpp"

#include "controller/endpoints/communicator_certificate_path/communicator_certificate_path.hpp"
#include "controller/endpoints/interface_configuration/interface_configuration.hpp"
#include "controller/server/router/router.hpp"

namespace tarnwell::controller::server::answer {

endpoints::Reply answer_get(const state::State& state, std::string_view target) {
  const router::Route route = router::route(target);
  if (const auto* get = std::get_if<router::GetConfiguration>(&route)) {
    auto interface = interface::cryptographic_interface::parse(get->interface_name);
    if (!interface) return endpoints::reply::text_reply(404, interface.error());
    auto query = endpoints::interface_configuration::interface_query::parse(get->query);
    if (!query) {
      return endpoints::reply::text_reply(400, "Query deserialize error: " + query.error());
    }
    return endpoints::interface_configuration::get_configuration(state, *interface, *query);
  }
  if (const auto* get = std::get_if<router::GetCommunicatorCertificatePath>(&route)) {
    return endpoints::communicator_certificate_path::get_communicator_certificate_path(
        state, get->hostname);
  }
  return endpoints::reply::empty_reply(404);
}

}  // namespace tarnwell::controller::server::answer
