#include "controller/endpoints/communicator_certificate_path/communicator_certificate_path.hpp"

#include "controller/endpoints/certificate_lookup/certificate_lookup.hpp"
#include "logger/logger.hpp"

namespace tarnwell::controller::endpoints::communicator_certificate_path {

Reply get_communicator_certificate_path(const state::State& state, std::string_view hostname) {
  auto certificate_path =
      certificate_lookup::find_certificate_path(state.filesystem, hostname, kLogTarget);
  if (!certificate_path) return std::move(certificate_path.error());

  const CertificateResponse response{std::move(*certificate_path)};
  if (logger::enabled(logger::Level::Debug, kLogTarget)) {
    logger::debug(kLogTarget, "GET /{}/certificate_path -> {}", debug_form::debug(hostname),
                  debug_form::debug_pretty(response));
  }
  return reply::json_reply(to_json(response));
}

}  // namespace tarnwell::controller::endpoints::communicator_certificate_path
