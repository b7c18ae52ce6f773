#pragma once

#include <memory>
#include <string>
#include <vector>

// Certificates made at test time, so no key material is kept in the repository.
namespace tarnwell::testing {

// A private key and its certificate, both PEM.
struct Identity {
  std::string key_pem;
  std::string certificate_pem;
};

// When a certificate is valid. `Current` is valid from a day ago for a day (a month for an
// authority); the others have fixed dates, so that texts naming them can be compared whole:
// `Expired` from 2020-01-01 00:00 to 2021-06-30 12:00 UTC, `NotYetValid` from 2099-01-01 00:00
// to 2100-01-01 00:00 UTC.
enum class Validity { Current, Expired, NotYetValid };

// A certificate authority with a fresh P-256 key: a root, signed by itself, or an intermediate.
class CertificateAuthority {
 public:
  explicit CertificateAuthority(const std::string& common_name,
                                Validity validity = Validity::Current);

  // An intermediate authority named `common_name`, signed by this one.
  CertificateAuthority intermediate(const std::string& common_name,
                                    Validity validity = Validity::Current) const;

  // The authority's own certificate, PEM.
  const std::string& certificate_pem() const { return certificate_pem_; }

  // A server certificate signed by this authority, naming `dns_names` and `ip_addresses` as
  // subject alternative names.
  Identity issue(const std::vector<std::string>& dns_names,
                 const std::vector<std::string>& ip_addresses,
                 Validity validity = Validity::Current) const;

 private:
  struct Keys;
  CertificateAuthority(const std::string& common_name, const CertificateAuthority* issuer,
                       Validity validity);
  std::shared_ptr<Keys> keys_;
  std::string certificate_pem_;
};

// A server certificate for `dns_names`, signed by its own key.
Identity self_signed_identity(const std::vector<std::string>& dns_names);

}  // namespace tarnwell::testing
