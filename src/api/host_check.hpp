#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwell::api {

// True for a Host header value that names this machine's loopback interface: "localhost" (in
// any letter case), "127.0.0.1" or "[::1]", each alone or followed by ":" and a port number.
// A web page can make the browser send requests here under a name of its own (DNS rebinding);
// such requests carry that name and are refused.
bool is_loopback_host(std::string_view host);

// True for a loopback name as above followed by ":" and `port` exactly (no leading zeros): the
// address a browser sends for a page that this server on `port` served.
bool names_own_address(std::string_view host, std::uint16_t port);

}  // namespace tarnwell::api
