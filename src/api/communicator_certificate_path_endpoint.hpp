#pragma once

#include <string_view>

#include "api/certificate_response.hpp"
#include "api/reply.hpp"
#include "api/state.hpp"

namespace tarnwell::api {

inline constexpr const char* kCertificatePathLogTarget =
    "tarnwell::controller::endpoints::communicator_certificate_path";

// GET /{communicator_hostname}/certificate_path: the stored certificate file of `hostname`
// (any text, slashes included; the file is always looked for directly in the certificate
// folder), configured or not. 200 with the JSON form of `CertificateResponse` (logged at debug
// level); 404 "No certificate found"; 500 empty when the lookup fails (logged).
Reply get_communicator_certificate_path(const State& state, std::string_view hostname);

}  // namespace tarnwell::api
