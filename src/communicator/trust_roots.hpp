#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "communicator/fetch_error.hpp"

namespace tarnwell::communicator {

// The certificates a fetch trusts, and nothing else.
struct TrustRoots {
  // Every certificate of the stored text, written again as PEM blocks; never empty, because
  // gRPC would fall back to its own and the system's roots on an empty set.
  std::string pem;
  std::size_t count = 0;
};

// Reads every "CERTIFICATE" block of `pem_text`, skipping text around blocks and blocks of other
// kinds. Fails with `InvalidCertificate` when a block is malformed or a certificate block does
// not hold exactly one DER certificate, and with `NoCertificate` when there is none.
std::expected<TrustRoots, FetchError> read_trust_roots(std::string_view pem_text);

}  // namespace tarnwell::communicator
