/*
 * Runs a TLS server pinned to one protocol version and records what clients show in their
 * handshakes. The constructor prepares the SSL context first and starts the acceptor last, because
 * connections may arrive from then on. The acceptor's handler runs the handshake, in which the
 * ALPN callback notes the offered protocols, and appends the result under the mutex that
 * `handshakes()` also takes.
 */
#include "communicator/test_communicator/tls_probe.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "communicator/test_communicator/loopback_listener.hpp"

namespace tarnwell::testing {

struct TlsProbe::State {
  ~State() { SSL_CTX_free(context); }
  SSL_CTX* context = nullptr;
  mutable std::mutex mutex;
  std::vector<Handshake> handshakes;
  // Filled by the ALPN callback during the handshake in progress.
  std::vector<std::string> offered;
};

namespace {

int select_h2(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* in,
              unsigned int in_length, void* arg) {
  auto* state = static_cast<TlsProbe::State*>(arg);
  state->offered.clear();
  // ALPN lists put a length byte before each name. For 2 "h2" 8 "http/1.1" the index goes 0, 3, 12
  // and stops at the end.
  for (unsigned int i = 0; i < in_length;) {
    const unsigned int length = in[i];
    state->offered.emplace_back(reinterpret_cast<const char*>(in + i + 1), length);
    i += 1 + length;
  }
  static const unsigned char h2[] = {2, 'h', '2'};
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, out_length, h2, sizeof h2, in, in_length) !=
      OPENSSL_NPN_NEGOTIATED) {
    // With no protocol in common the handshake goes on without one, so such a client is recorded
    // too.
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

TlsProbe::TlsProbe(const Identity& identity, int version) : state_(std::make_shared<State>()) {
  state_->context = SSL_CTX_new(TLS_server_method());
  // The length -1 makes OpenSSL read up to the terminating zero. The BIO does not copy the text,
  // so `identity` must last while it is parsed.
  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(
      BIO_new_mem_buf(identity.certificate_pem.data(), -1), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new_mem_buf(identity.key_pem.data(), -1),
                                                    BIO_free);
  X509* cert = PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr);
  // The null checks come first, so no call below gets a null context, certificate or key. Using
  // one version as both minimum and maximum pins it.
  const bool configured = state_->context != nullptr && cert != nullptr && key != nullptr &&
                          SSL_CTX_set_min_proto_version(state_->context, version) == 1 &&
                          SSL_CTX_set_max_proto_version(state_->context, version) == 1 &&
                          SSL_CTX_use_certificate(state_->context, cert) == 1 &&
                          SSL_CTX_use_PrivateKey(state_->context, key) == 1;
  // The context holds its own references by now, so these are released whether or not the setup
  // worked.
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!configured) throw std::runtime_error("TlsProbe: cannot set up TLS");
  SSL_CTX_set_alpn_select_cb(state_->context, select_h2, state_.get());

  acceptor_.emplace("TlsProbe", [state = state_](int connection) {
    SSL* ssl = SSL_new(state->context);
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) == 1) {
      Handshake handshake{SSL_version(ssl), std::nullopt, state->offered};
      if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) {
        handshake.server_name = name;
      }
      std::lock_guard lock(state->mutex);
      state->handshakes.push_back(std::move(handshake));
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
  });
}

std::string TlsProbe::uri() const { return fmt::format("https://127.0.0.1:{}", acceptor_->port()); }

std::vector<Handshake> TlsProbe::handshakes() const {
  std::lock_guard lock(state_->mutex);
  return state_->handshakes;
}

}  // namespace tarnwell::testing
