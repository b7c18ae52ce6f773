#include "communicator/certificate_summary.hpp"

#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "communicator/trust_roots.hpp"

namespace tarnwell::communicator {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

std::string subject_of(const X509* cert) {
  std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
  if (!out) return "";
  // RFC 2253 order, with UTF-8 left as it is instead of escaped.
  X509_NAME_print_ex(out.get(), X509_get_subject_name(cert), 0,
                     XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* text = nullptr;
  const long size = BIO_get_mem_data(out.get(), &text);
  return size > 0 ? std::string(text, static_cast<std::size_t>(size)) : "";
}

std::string iso_time(const ASN1_TIME* time) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(time, &tm) != 1) return "";
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

std::expected<CertificateSummary, FetchError> summarize_certificates(std::string_view pem_text) {
  auto roots = read_trust_roots(pem_text);
  if (!roots) return std::unexpected(roots.error());
  // The blocks passed the fetch's own parse; the first is read again, in full, for its names.
  std::unique_ptr<BIO, BioFree> in(
      BIO_new_mem_buf(roots->pem.data(), static_cast<int>(roots->pem.size())));
  std::unique_ptr<X509, X509Free> first(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)
                                           : nullptr);
  if (!first) return std::unexpected(FetchError::invalid_certificate("cannot read it again"));
  CertificateSummary summary;
  summary.subject = subject_of(first.get());
  summary.not_after = iso_time(X509_get0_notAfter(first.get()));
  std::tm end{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(first.get()), &end) == 1) {
    summary.expires_at = std::chrono::system_clock::from_time_t(timegm(&end));
  }
  summary.expired = X509_cmp_current_time(X509_get0_notAfter(first.get())) < 0;
  summary.count = roots->count;
  return summary;
}

}  // namespace tarnwell::communicator
