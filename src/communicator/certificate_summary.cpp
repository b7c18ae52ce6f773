#include "communicator/certificate_summary.hpp"

#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "communicator/openssl_handles.hpp"
#include "communicator/trust_roots.hpp"

namespace tarnwell::communicator {
namespace {

std::string subject_of(const X509* cert) {
  BioHandle out(BIO_new(BIO_s_mem()));
  if (!out) return "";
  // RFC 2253 order, with UTF-8 left as it is instead of escaped.
  X509_NAME_print_ex(out.get(), X509_get_subject_name(cert), 0,
                     XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* text = nullptr;
  const long size = BIO_get_mem_data(out.get(), &text);
  return size > 0 ? std::string(text, static_cast<std::size_t>(size)) : "";
}

std::string iso_time(const std::tm& tm) {
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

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
  std::tm end{};
  if (ASN1_TIME_to_tm(not_after, &end) == 1) {
    summary.not_after = iso_time(end);
    summary.expires_at = std::chrono::system_clock::from_time_t(timegm(&end));
  }
  summary.expired = X509_cmp_current_time(not_after) < 0;
  summary.count = roots->count;
  return summary;
}

}  // namespace tarnwell::communicator
