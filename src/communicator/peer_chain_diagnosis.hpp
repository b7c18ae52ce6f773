#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "communicator/certificate_problem.hpp"

namespace tarnwell::communicator {

// Examines the certificates a host sent (DER, its own first, as its handshake carried them)
// as a fetch's handshake does, trusting only the certificates of `chosen_pem` and expecting
// `server_name` (a DNS name, or an IP address without brackets), at the present time. Of the
// problems found it returns the most basic: an issuer that cannot be trusted before a validity
// date, a date before the name. Nothing when the chain passes, or when no certificate of `sent`
// or `chosen_pem` can be read: then the handshake failed for a reason the certificates don't
// show.
std::optional<CertificateProblem> diagnose_peer_chain(const std::vector<std::string>& sent,
                                                      std::string_view chosen_pem,
                                                      std::string_view server_name);

}  // namespace tarnwell::communicator
