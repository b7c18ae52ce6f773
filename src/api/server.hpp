#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <system_error>

#include "api/http_server.hpp"
#include "api/shared_state.hpp"

namespace tarnwell::api {

// The controller API's address: plain HTTP/1.1 on 127.0.0.1 at this port.
inline constexpr std::uint16_t kControllerPort = 11115;

// The controller API on 127.0.0.1:`port` (0 picks a free port), an `HttpServer` with the default
// request limits. Answers GET /{interface}/configuration, GET
// /{communicator_hostname}/certificate_path and GET /seen_tools (see `answer_get`) for requests
// whose Host header is a loopback name (or absent); 400 "Host must be localhost, 127.0.0.1 or
// [::1]" for any other Host, 404 for other methods. Each worker copies the state once, under its
// lock, when it starts; its connections then use that copy. The error is the operating system's, as
// for `start_http_server`.
std::expected<std::unique_ptr<HttpServer>, std::error_code> start_controller_server(
    std::shared_ptr<SharedState> state, std::uint16_t port, ServerLimits limits = {});

}  // namespace tarnwell::api
