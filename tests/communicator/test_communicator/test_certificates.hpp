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

// Whether an issued certificate is valid now.
enum class Validity { Current, Expired };

// A self-signed certificate authority with a fresh P-256 key.
class CertificateAuthority {
 public:
  explicit CertificateAuthority(const std::string& common_name);

  // The authority's own certificate, PEM.
  const std::string& certificate_pem() const { return certificate_pem_; }

  // A server certificate signed by this authority, naming `dns_names` and `ip_addresses` as
  // subject alternative names. `Current` is valid from a day ago to a day ahead; `Expired` ended
  // a day ago.
  Identity issue(const std::vector<std::string>& dns_names,
                 const std::vector<std::string>& ip_addresses,
                 Validity validity = Validity::Current) const;

 private:
  struct Keys;
  std::shared_ptr<Keys> keys_;
  std::string certificate_pem_;
};

}  // namespace tarnwell::testing
