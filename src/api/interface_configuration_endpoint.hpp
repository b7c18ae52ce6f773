#pragma once

#include "controller/endpoints/interface_configuration/http_interface_configuration_response/http_interface_configuration_response.hpp"
#include "controller/endpoints/interface_configuration/interface_query/interface_query.hpp"
#include "controller/endpoints/reply/reply.hpp"
#include "controller/state/state.hpp"
#include "interface/cryptographic_interface/cryptographic_interface.hpp"

namespace tarnwell::controller::endpoints::interface_configuration {

inline constexpr const char* kLogTarget =
    "tarnwell::controller::endpoints::interface_configuration";

// GET /{interface}/configuration?tool=...: the configuration of (interface, tool), else the
// interface's "Any" entry, with the host's certificate path. 200 with the JSON form of
// `HttpInterfaceConfigurationResponse` (logged at debug level); 404 "No configuration found";
// 404 "No certificate found"; 500 empty when the repository fails (not logged) or the
// certificate lookup fails (logged). Whether the configuration is enabled does not matter.
Reply get_configuration(const state::State& state, interface::CryptographicInterface interface,
                        const InterfaceQuery& query);

}  // namespace tarnwell::controller::endpoints::interface_configuration
