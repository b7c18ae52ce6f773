#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Part of the gRPC module only.
namespace tarnwell::communicator {

// Whether a failed call's status message tells of a TLS handshake that failed on the server's
// certificates (their chain or its name), in gRPC's words.
bool is_certificate_failure(const std::string& status_message);

// The certificates the TLS server at `host`:`port` sends (DER, its own first), from a handshake
// of its own that checks none of them, offering what a fetch offers (TLS 1.2 and 1.3, "h2", and
// `server_name` as the SNI name when it is a DNS name). Empty when no certificate came before
// `until`. Blocks the calling thread until then at most.
std::vector<std::string> peer_certificates(const std::string& host, std::uint16_t port,
                                           const std::string& server_name,
                                           std::chrono::steady_clock::time_point until);

}  // namespace tarnwell::communicator
