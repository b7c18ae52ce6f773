/*
 * Reads a PEM text twice to describe it. `read_trust_roots` decides whether the text is acceptable
 * and counts its certificates; OpenSSL then parses the first one from the text that pass returned,
 * giving the subject and the end of validity.
 */
#include "communicator/certificate_summary.hpp"

#include <ctime>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "communicator/certificate_text.hpp"
#include "communicator/openssl_handles.hpp"
#include "communicator/trust_roots.hpp"

namespace tarnwell::communicator {

std::expected<CertificateSummary, FetchError> summarize_certificates(std::string_view pem_text) {
  auto roots = read_trust_roots(pem_text);
  if (!roots) return std::unexpected(roots.error());
  // The blocks passed the fetch's own parse; the first is read again, in full, for its names.
  BioHandle in(BIO_new_mem_buf(roots->pem.data(), static_cast<int>(roots->pem.size())));
  X509Handle first(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!first) return std::unexpected(FetchError::invalid_certificate("cannot read it again"));
  CertificateSummary summary;
  summary.subject = subject_of(first.get());
  const ASN1_TIME* not_after = X509_get0_notAfter(first.get());
  summary.not_after = iso_time(not_after);
  std::tm end{};
  // `timegm` takes the fields as UTC; `mktime` would shift them by the local time zone.
  if (ASN1_TIME_to_tm(not_after, &end) == 1) {
    summary.expires_at = std::chrono::system_clock::from_time_t(timegm(&end));
  }
  // Negative means the end has come; 0 is OpenSSL's error value and leaves `expired` false.
  summary.expired = X509_cmp_current_time(not_after) < 0;
  summary.count = roots->count;
  return summary;
}

}  // namespace tarnwell::communicator
