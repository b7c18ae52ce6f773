#include "communicator/grpc_peer_chain.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

#include <openssl/ssl.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

namespace tarnwell::communicator {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// ALPN's wire form of the one protocol gRPC speaks.
constexpr unsigned char kHttp2[] = {2, 'h', '2'};

std::vector<std::string> der_chain(SSL* ssl) {
  std::vector<std::string> chain;
  // On a client this holds the server's own certificate first.
  STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl);
  for (int i = 0; sent != nullptr && i < sk_X509_num(sent); ++i) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(sk_X509_value(sent, i), &der);
    if (size > 0) chain.emplace_back(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
  }
  return chain;
}

std::vector<std::string> handshake_for_certificates(const std::string& host, std::uint16_t port,
                                                    const std::string& server_name,
                                                    std::chrono::steady_clock::time_point until) {
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
  // Nothing is checked here: the point is to see what the server sends.
  tls.set_verify_mode(asio::ssl::verify_none);
  asio::ssl::stream<asio::ip::tcp::socket> stream(io, tls);
  SSL_set_alpn_protos(stream.native_handle(), kHttp2, sizeof kHttp2);
  error_code not_an_address;
  asio::ip::make_address(server_name, not_an_address);
  if (not_an_address) SSL_set_tlsext_host_name(stream.native_handle(), server_name.c_str());

  std::vector<std::string> chain;
  asio::ip::tcp::resolver resolver(io);
  resolver.async_resolve(
      host, std::to_string(port),
      [&](error_code resolved, const asio::ip::tcp::resolver::results_type& addresses) {
        if (resolved) return;
        asio::async_connect(stream.next_layer(), addresses,
                            [&](error_code connected, const asio::ip::tcp::endpoint&) {
                              if (connected) return;
                              // A server may give up on the handshake after sending its
                              // certificates; they count all the same.
                              stream.async_handshake(
                                  asio::ssl::stream_base::client,
                                  [&](error_code) { chain = der_chain(stream.native_handle()); });
                            });
      });
  // Whatever is still under way by then ends with the stream and the context.
  io.run_until(until);
  return chain;
}

}  // namespace

bool is_certificate_failure(const std::string& status_message) {
  std::string lower = status_message;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("certificate verify failed") != std::string::npos ||
         lower.find("is not in peer certificate") != std::string::npos;
}

std::vector<std::string> peer_certificates(const std::string& host, std::uint16_t port,
                                           const std::string& server_name,
                                           std::chrono::steady_clock::time_point until) {
  // Asio reports a TLS context it cannot set up by throwing; this runs on a thread of its own.
  try {
    return handshake_for_certificates(host, port, server_name, until);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace tarnwell::communicator
