#pragma once

#include <cstdint>
#include <string_view>

// What keeps other web pages in the user's browser from driving the dev server: a page on another
// host name that resolves to 127.0.0.1 (DNS rebinding) still sends its own Host, and a
// cross-origin page can post without a preflight only with the simple content types.
namespace tarnwell::dev_server {

// True for "127.0.0.1:PORT", "localhost:PORT" and "[::1]:PORT" with the server's own port.
bool is_own_host(std::string_view host, std::uint16_t port);

// True when the media type is application/json (letter case and parameters aside).
bool is_json(std::string_view content_type);

}  // namespace tarnwell::dev_server
