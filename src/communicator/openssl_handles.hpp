#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>

// Owners of the OpenSSL objects the certificate readers use, each freed by its own function.
namespace tarnwell::communicator {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct OpenSslFree {
  void operator()(void* p) const { OPENSSL_free(p); }
};

using BioHandle = std::unique_ptr<BIO, BioFree>;
using X509Handle = std::unique_ptr<X509, X509Free>;

}  // namespace tarnwell::communicator
