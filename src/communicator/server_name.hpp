#pragma once

#include <string_view>

namespace tarnwell::communicator {

// True when `hostname` can stand as the TLS server name: an IPv4 address in dotted form, an IPv6
// address without brackets, or a DNS name (labels of 1 to 63 letters, digits, hyphens or
// underscores, not starting or ending with a hyphen; 253 bytes at most; one trailing dot
// allowed).
bool is_valid_server_name(std::string_view hostname);

}  // namespace tarnwell::communicator
