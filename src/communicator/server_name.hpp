#pragma once

#include <string>
#include <string_view>

namespace tarnwell::communicator {

// True when `hostname` can stand as the TLS server name: an IPv4 address in dotted form, an IPv6
// address without brackets, or a DNS name (labels of 1 to 63 letters, digits, hyphens or
// underscores, not starting or ending with a hyphen; 253 bytes at most; one trailing dot
// allowed).
bool is_valid_server_name(std::string_view hostname);

// The TLS server name of a host name as the user gave it: an IPv6 address, in brackets as a URI
// writes it or without, becomes its address in the shortest standard form (as certificates'
// address entries are compared); any other text is returned unchanged.
std::string tls_server_name(std::string_view hostname);

}  // namespace tarnwell::communicator
