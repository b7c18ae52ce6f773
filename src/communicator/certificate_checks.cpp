#include "communicator/certificate_checks.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <fstream>
#include <memory>

#include <fmt/format.h>

namespace tarnwell::communicator {
namespace {

using check::Outcome;
using check::Status;

constexpr std::size_t kMaxRead = 1 << 20;

struct Certificate {
  std::string subject;
  std::chrono::system_clock::time_point not_after;
};

std::optional<Certificate> first_certificate(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return std::nullopt;
  std::unique_ptr<X509, decltype(&X509_free)> x509(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
  if (!x509) return std::nullopt;

  Certificate certificate;
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  if (out &&
      X509_NAME_print_ex(out.get(), X509_get_subject_name(x509.get()), 0, XN_FLAG_RFC2253) >= 0) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    if (data != nullptr && size > 0)
      certificate.subject.assign(data, static_cast<std::size_t>(size));
  }
  std::tm end{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(x509.get()), &end) != 1) return std::nullopt;
  certificate.not_after = std::chrono::system_clock::from_time_t(timegm(&end));
  return certificate;
}

std::string date(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("{:04}-{:02}-{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

}  // namespace

Outcome check_certificate(std::string_view host, const std::optional<std::string>& pem,
                          std::chrono::system_clock::time_point now) {
  const std::string name = fmt::format("certificate of {}", host);
  if (!pem) return Outcome{name, Status::Failed, "none stored", kChooseCertificateFix, {}};
  auto certificate = first_certificate(*pem);
  if (!certificate) {
    return Outcome{
        name, Status::Failed, "the stored file holds no certificate", kChooseCertificateFix, {}};
  }
  const std::string subject = certificate->subject.empty() ? "(no subject)" : certificate->subject;
  if (certificate->not_after < now) {
    return Outcome{name,
                   Status::Failed,
                   fmt::format("{}, expired {}", subject, date(certificate->not_after)),
                   "Get a new certificate for the host and choose it",
                   {}};
  }
  if (certificate->not_after < now + kExpiryWarning) {
    return Outcome{name,
                   Status::Warning,
                   fmt::format("{}, expires {}", subject, date(certificate->not_after)),
                   "Get a new certificate for the host before then",
                   {}};
  }
  return Outcome{name,
                 Status::Ok,
                 fmt::format("{}, valid until {}", subject, date(certificate->not_after)),
                 "",
                 {}};
}

std::optional<std::string> read_stored_certificate(const filesystem::FileSystem& fs,
                                                   std::string_view host) {
  auto path = fs.get_certificate_filepath(host);
  if (!path || !path->has_value()) return std::nullopt;
  std::string pem;
  // Only a regular file is read (a named pipe in its place would stall), and only its head:
  // a certificate chain is a few kilobytes.
  std::error_code ec;
  if (std::filesystem::is_regular_file(**path, ec)) {
    std::ifstream file(**path, std::ios::binary);
    pem.resize(kMaxRead);
    file.read(pem.data(), static_cast<std::streamsize>(kMaxRead));
    pem.resize(static_cast<std::size_t>(file.gcount()));
  }
  return pem;
}

Outcome check_stored_certificate(const filesystem::FileSystem& fs, std::string_view host,
                                 std::chrono::system_clock::time_point now) {
  return check_certificate(host, read_stored_certificate(fs, host), now);
}

}  // namespace tarnwell::communicator
