/*
 * Makes throwaway certificates with OpenSSL for TLS tests. Each takes the same path: a fresh key,
 * a certificate with its names, the validity, the extensions and last the signature, after which
 * it is written out as PEM. An authority keeps its key and certificate so that it can sign
 * intermediates and server certificates later. Steps that go through check throw
 * std::runtime_error when they fail.
 */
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

// Builds the extension from OpenSSL's configuration syntax. The context supplies both certificates
// because some values are computed: hash uses the subject's public key, and keyid comes from the
// issuer's key identifier.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one still has to be freed.
  X509_EXTENSION_free(ext);
}

void set_validity(X509* cert, Validity validity, long current_days) {
  switch (validity) {
    case Validity::Current:
      // Offsets are in seconds from now; with current_days 30 the end lies 2,592,000 seconds
      // ahead.
      X509_gmtime_adj(X509_getm_notBefore(cert), -kDay);
      X509_gmtime_adj(X509_getm_notAfter(cert), current_days * kDay);
      return;
    case Validity::Expired:
      check(ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), "20200101000000Z") == 1 &&
                ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), "20210630120000Z") == 1,
            "validity");
      return;
    case Validity::NotYetValid:
      check(ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), "20990101000000Z") == 1 &&
                ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), "21000101000000Z") == 1,
            "validity");
      return;
  }
}

// A certificate for `key` named `common_name`; self-signed when `issuer` is null.
std::shared_ptr<X509> new_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer) {
  // Shared by all certificates of the process, since an issuer must not use a serial number twice;
  // being atomic, it stays distinct across threads.
  static std::atomic<long> serial{1};
  std::shared_ptr<X509> cert(X509_new(), X509_free);
  check(cert != nullptr, "allocation");
  // Versions count from 0, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  // A self-signed certificate takes its own subject as issuer, so the subject must be filled in by
  // now.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  return cert;
}

// The extensions of a server certificate for these names, issued by `issuer`.
void add_server_extensions(X509* cert, X509* issuer, const std::vector<std::string>& dns_names,
                           const std::vector<std::string>& ip_addresses) {
  std::string names;
  for (const auto& dns : dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  add_extension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert, issuer, NID_key_usage, "critical,digitalSignature");
  add_extension(cert, issuer, NID_ext_key_usage, "serverAuth");
  if (!names.empty()) add_extension(cert, issuer, NID_subject_alt_name, names);
}

// Must come last, as the signature covers the validity and extensions and a later change would
// invalidate it. X509_sign returns the signature's size, or 0 on failure.
void sign(X509* cert, EVP_PKEY* key) { check(X509_sign(cert, key, EVP_sha256()) > 0, "signing"); }

std::string pem_of(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "writing certificate");
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher is given, so the key is written unencrypted.
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

// Held through a shared pointer, so copies of an authority sign with the same key.
struct CertificateAuthority::Keys {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> certificate;
};

CertificateAuthority::CertificateAuthority(const std::string& common_name, Validity validity)
    : keys_(std::make_shared<Keys>()) {
  keys_->key = new_key();
  keys_->certificate = new_certificate(keys_->key.get(), common_name, nullptr);
  X509* cert = keys_->certificate.get();
  set_validity(cert, validity, 30);
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Needed by what this authority signs: the keyid extension there is taken from this identifier.
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  sign(cert, keys_->key.get());
  certificate_pem_ = pem_of(cert);
}

CertificateAuthority::CertificateAuthority(const std::string& common_name,
                                           const CertificateAuthority* issuer, Validity validity)
    : keys_(std::make_shared<Keys>()) {
  keys_->key = new_key();
  // Only intermediate calls this constructor, passing itself as issuer, so the pointer is not
  // null.
  X509* signer = issuer->keys_->certificate.get();
  keys_->certificate = new_certificate(keys_->key.get(), common_name, signer);
  X509* cert = keys_->certificate.get();
  set_validity(cert, validity, 30);
  // A path length of 0 lets this authority sign server certificates, but a verifier accepts no
  // further authority below it.
  add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  add_extension(cert, signer, NID_authority_key_identifier, "keyid");
  sign(cert, issuer->keys_->key.get());
  certificate_pem_ = pem_of(cert);
}

CertificateAuthority CertificateAuthority::intermediate(const std::string& common_name,
                                                        Validity validity) const {
  return CertificateAuthority(common_name, this, validity);
}

Identity CertificateAuthority::issue(const std::vector<std::string>& dns_names,
                                     const std::vector<std::string>& ip_addresses,
                                     Validity validity) const {
  auto key = new_key();
  const std::string common_name = dns_names.empty() ? "test server" : dns_names.front();
  X509* issuer = keys_->certificate.get();
  auto cert = new_certificate(key.get(), common_name, issuer);
  set_validity(cert.get(), validity, 1);
  add_server_extensions(cert.get(), issuer, dns_names, ip_addresses);
  add_extension(cert.get(), issuer, NID_authority_key_identifier, "keyid");
  sign(cert.get(), keys_->key.get());
  // Only the server's own certificate is returned; when an intermediate issued it, the
  // intermediate's has to be sent beside it.
  return Identity{pem_of(key.get()), pem_of(cert.get())};
}

Identity self_signed_identity(const std::vector<std::string>& dns_names) {
  auto key = new_key();
  const std::string common_name = dns_names.empty() ? "test server" : dns_names.front();
  auto cert = new_certificate(key.get(), common_name, nullptr);
  set_validity(cert.get(), Validity::Current, 1);
  // The certificate stands as its own issuer, and no authority key identifier is added.
  add_server_extensions(cert.get(), cert.get(), dns_names, {});
  sign(cert.get(), key.get());
  return Identity{pem_of(key.get()), pem_of(cert.get())};
}

}  // namespace tarnwell::testing
