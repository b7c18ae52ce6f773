#pragma once

#include "api/http_interface_configuration_response.hpp"
#include "api/interface_query.hpp"
#include "api/reply.hpp"
#include "api/state.hpp"
#include "config/cryptographic_interface.hpp"

namespace tarnwell::api {

inline constexpr const char* kConfigurationLogTarget =
    "tarnwell::controller::endpoints::interface_configuration";

// GET /{interface}/configuration?tool=...: the configuration of (interface, tool), else the
// interface's "Any" entry, with the host's certificate path. 200 with the JSON form of
// `HttpInterfaceConfigurationResponse` (logged at debug level); 404 "No configuration found";
// 404 "No certificate found"; 500 empty when the repository fails (not logged) or the
// certificate lookup fails (logged). Whether the configuration is enabled does not matter.
// Each thread keeps the last body it built and answers with it again while the configuration
// and the home directory are the same and the certificate file is still there.
Reply get_configuration(const State& state, config::CryptographicInterface interface,
                        const InterfaceQuery& query);

}  // namespace tarnwell::api
