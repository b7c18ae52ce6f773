#pragma once

#include <string_view>

namespace tarnwell::api {

// True for a Host header value that names this machine's loopback interface: "localhost" (in
// any letter case), "127.0.0.1" or "[::1]", each alone or followed by ":" and a port number.
// A web page can make the browser send requests here under a name of its own (DNS rebinding);
// such requests carry that name and are refused.
bool is_loopback_host(std::string_view host);

}  // namespace tarnwell::api
