#include "communicator/trust_roots.hpp"

#include <climits>
#include <memory>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include "communicator/openssl_handles.hpp"

namespace tarnwell::communicator {
namespace {

// A library context without algorithms: certificates parsed in it keep their public keys
// undecoded. Whether a key is usable matters only to the handshake, and decoding it costs ten
// times the rest of the parse.
OSSL_LIB_CTX* parse_context() {
  static OSSL_LIB_CTX* context = [] {
    OSSL_LIB_CTX* created = OSSL_LIB_CTX_new();
    if (created != nullptr) OSSL_PROVIDER_load(created, "null");
    return created;
  }();
  return context;
}

std::string openssl_reason() {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
  ERR_clear_error();
  return reason != nullptr ? reason : "unknown error";
}

}  // namespace

std::expected<TrustRoots, FetchError> read_trust_roots(std::string_view pem_text) {
  if (pem_text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(FetchError::invalid_certificate("PEM text too large"));
  }
  ERR_clear_error();
  BioHandle in(BIO_new_mem_buf(pem_text.data(), static_cast<int>(pem_text.size())));
  BioHandle out(BIO_new(BIO_s_mem()));
  if (!in || !out) {
    return std::unexpected(FetchError::invalid_certificate("cannot buffer the PEM text"));
  }

  TrustRoots roots;
  for (;;) {
    char* raw_name = nullptr;
    char* raw_header = nullptr;
    unsigned char* raw_data = nullptr;
    long length = 0;
    const int read = PEM_read_bio(in.get(), &raw_name, &raw_header, &raw_data, &length);
    std::unique_ptr<char, OpenSslFree> name(raw_name), header(raw_header);
    std::unique_ptr<unsigned char, OpenSslFree> data(raw_data);
    if (read == 0) {
      // Running out of blocks is reported as a missing start line; anything else is damage.
      if (ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        break;
      }
      return std::unexpected(
          FetchError::invalid_certificate("malformed PEM block: " + openssl_reason()));
    }
    const std::string_view kind(name.get());
    if (kind != PEM_STRING_X509 && kind != PEM_STRING_X509_OLD) continue;

    const unsigned char* cursor = data.get();
    X509Handle cert(X509_new_ex(parse_context(), nullptr));
    X509* slot = cert.get();
    if (!cert || d2i_X509(&slot, &cursor, length) == nullptr) {
      // A failed parse frees the object it was handed, and says so by clearing the pointer.
      if (slot == nullptr) (void)cert.release();
      return std::unexpected(
          FetchError::invalid_certificate("unparsable certificate: " + openssl_reason()));
    }
    if (cursor != data.get() + length) {
      return std::unexpected(
          FetchError::invalid_certificate("unparsable certificate: trailing bytes after it"));
    }
    // The certificate's own bytes, not a re-encoding of what was parsed.
    if (PEM_write_bio(out.get(), PEM_STRING_X509, "", data.get(), length) <= 0) {
      return std::unexpected(FetchError::invalid_certificate(openssl_reason()));
    }
    ++roots.count;
  }

  if (roots.count == 0) return std::unexpected(FetchError::no_certificate());
  char* written = nullptr;
  const long size = BIO_get_mem_data(out.get(), &written);
  roots.pem.assign(written, static_cast<std::size_t>(size));
  return roots;
}

}  // namespace tarnwell::communicator
