#pragma once

#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include "api/http_server.hpp"
#include "dev_server/options.hpp"
#include "gateway/gateway.hpp"

namespace tarnwell::dev_server {

// Log target of the dev server's lines.
inline constexpr const char* kLogTarget = "tarnwell::dev_server";

// The dev server's checks: the server's own address as Host (else 403 "Forbidden: not addressed
// to this server's own loopback address"), a header block of at most 32 KiB and a body of at most
// 1 MiB (else 413, refused unread).
api::ServerRules rules();

// Serves, on 127.0.0.1 and the options' port, with the controller API's server code (see
// `api::HttpServer`) and `rules()`: GET of the front end's files from the options' directory (see
// `resolve`; 404 "Not found" for others) and the page's commands on `POST /invoke` (see `invoke`).
// Other methods and paths get 404. `gateway` must outlive the server. The error is the operating
// system's, for example `address_in_use` when another socket holds the port.
std::expected<std::unique_ptr<api::HttpServer>, std::error_code> start(
    const Options& options, gateway::Gateway& gateway, api::ServerLimits limits = {});

// `start`, then says where on standard output and serves until the process ends, handing memory
// that a burst of large requests left behind back to the system once they are over. Fails at
// once, with the system error's debug form, when the port cannot be bound.
std::expected<void, std::string> serve(const Options& options, gateway::Gateway& gateway);

}  // namespace tarnwell::dev_server
