#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "communicator/fetch_error.hpp"

namespace tarnwell::communicator {

// What a person needs to recognise a certificate file: the first certificate's subject and
// expiry, and how many certificates the file holds.
struct CertificateSummary {
  // The subject's distinguished name, most significant part last ("CN=Test CA,O=Example").
  std::string subject;
  // The end of validity in UTC, ISO 8601 to the second ("2027-01-05T10:00:00Z"), and as a time.
  std::string not_after;
  std::chrono::system_clock::time_point expires_at;
  // Whether the end of validity has passed.
  bool expired = false;
  std::size_t count = 0;
};

// Summarises the certificates of `pem_text`, read by the rules a group fetch trusts them by:
// fails with `NoCertificate` when there is none and with `InvalidCertificate` when a block is
// damaged, so a file that passes here is one a fetch can use.
std::expected<CertificateSummary, FetchError> summarize_certificates(std::string_view pem_text);

}  // namespace tarnwell::communicator
