/*
 * Answers a certificate path request: the lookup yields either a path or a finished error reply,
 * and a path is wrapped, logged and returned as JSON.
 */
#include "api/communicator_certificate_path_endpoint.hpp"

#include "api/certificate_lookup.hpp"
#include "base/logger.hpp"

namespace tarnwell::api {

Reply get_communicator_certificate_path(const State& state, std::string_view hostname) {
  auto certificate_path =
      find_certificate_path(state.filesystem, hostname, kCertificatePathLogTarget);
  if (!certificate_path) return std::move(certificate_path.error());

  const CertificateResponse response{std::move(*certificate_path)};
  // Asked first, so that the debug arguments are not evaluated when the level is off.
  if (logger::enabled(logger::Level::Debug, kCertificatePathLogTarget)) {
    logger::debug(kCertificatePathLogTarget, "GET /{}/certificate_path -> {}",
                  debug_form::debug(hostname), debug_form::debug_pretty(response));
  }
  return json_reply(to_json(response));
}

}  // namespace tarnwell::api
