#include "communicator/test_communicator/test_certificates.hpp"

#include <atomic>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tarnwell::testing {
namespace {

constexpr long kDay = 24 * 60 * 60;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

std::shared_ptr<EVP_PKEY> new_key() {
  std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `common_name`, valid from `from` to `to` seconds from now;
// self-signed when `issuer` is null.
std::shared_ptr<X509> new_certificate(EVP_PKEY* key, const std::string& common_name, long from,
                                      long to, X509* issuer) {
  static std::atomic<long> serial{1};
  std::shared_ptr<X509> cert(X509_new(), X509_free);
  check(cert != nullptr, "allocation");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), from);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), to);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  return cert;
}

void sign(X509* cert, EVP_PKEY* key) { check(X509_sign(cert, key, EVP_sha256()) > 0, "signing"); }

std::string pem_of(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "writing certificate");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

struct CertificateAuthority::Keys {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> certificate;
};

CertificateAuthority::CertificateAuthority(const std::string& common_name)
    : keys_(std::make_shared<Keys>()) {
  keys_->key = new_key();
  keys_->certificate = new_certificate(keys_->key.get(), common_name, -kDay, 30 * kDay, nullptr);
  X509* cert = keys_->certificate.get();
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  sign(cert, keys_->key.get());
  certificate_pem_ = pem_of(cert);
}

Identity CertificateAuthority::issue(const std::vector<std::string>& dns_names,
                                     const std::vector<std::string>& ip_addresses,
                                     Validity validity) const {
  auto key = new_key();
  const bool expired = validity == Validity::Expired;
  const std::string common_name = dns_names.empty() ? "test server" : dns_names.front();
  auto cert = new_certificate(key.get(), common_name, expired ? -2 * kDay : -kDay,
                              expired ? -kDay : kDay, keys_->certificate.get());
  std::string names;
  for (const auto& dns : dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  X509* issuer = keys_->certificate.get();
  add_extension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  if (!names.empty()) add_extension(cert.get(), issuer, NID_subject_alt_name, names);
  add_extension(cert.get(), issuer, NID_authority_key_identifier, "keyid");
  sign(cert.get(), keys_->key.get());
  return Identity{pem_of(key.get()), pem_of(cert.get())};
}

}  // namespace tarnwell::testing
