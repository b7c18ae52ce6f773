#pragma once

#include <expected>
#include <string>

#include "dev_server/options.hpp"
#include "gateway/gateway.hpp"

namespace tarnwell::dev_server {

// Log target of the dev server's lines.
inline constexpr const char* kLogTarget = "tarnwell::dev_server";

// Serves, on 127.0.0.1 and the options' port, the front end from the options' directory and the
// page's commands on `POST /invoke` (application/json only, else 415), and refuses with 403 every
// request whose Host is not the server's own loopback address; 413 for a body over 1 MiB, not kept.
// Connections pass a `GuardedFront` first: those from other users' programs are closed at once, at
// most 128 are open, and a header block must come whole, within 32 KiB and 5 s. Says where on
// standard output once bound, then serves until the process ends. Fails at once, with the system
// error's debug form, when the port cannot be bound (also when another program listens on it).
std::expected<void, std::string> serve(const Options& options, gateway::Gateway& gateway);

}  // namespace tarnwell::dev_server
