/*
 * Builds real certificate chains at test time and checks that diagnose_peer_chain stays silent
 * when it has no fault to name. The peer's certificates go in as DER, leaf first, while the chosen
 * CA goes in as PEM, so der_of converts the former. Empty and unreadable input must give no
 * diagnosis either.
 */
#include "communicator/peer_chain_diagnosis.hpp"

#include <memory>

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "communicator/test_communicator/test_certificates.hpp"

namespace tarnwell::communicator {
namespace {

using testing::CertificateAuthority;

std::string der_of(const std::string& pem) {
  // Length -1 makes OpenSSL read up to the terminating null.
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), -1), BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
  // Null tells i2d_X509 to allocate the buffer itself, which is why it is freed after the copy.
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert.get(), &der);
  std::string bytes(reinterpret_cast<const char*>(der), size > 0 ? size : 0);
  OPENSSL_free(der);
  return bytes;
}

// Only a fault the certificates show is named; otherwise the handshake's own reason stands.
TEST(PeerChainDiagnosis, FindsNothingInASoundOrUnreadableChain) {
  const CertificateAuthority ca{"Test CA"};
  const CertificateAuthority intermediate = ca.intermediate("Test Intermediate CA");
  const std::string leaf = der_of(ca.issue({"localhost"}, {"127.0.0.1"}).certificate_pem);
  const std::string below = der_of(intermediate.issue({"localhost"}, {}).certificate_pem);
  struct Case {
    const char* what;
    std::vector<std::string> sent;
    std::string chosen;
    std::string server_name;
  };
  const std::vector<Case> cases = {
      {"signed by the chosen CA, for its name", {leaf}, ca.certificate_pem(), "localhost"},
      {"for its address", {leaf}, ca.certificate_pem(), "127.0.0.1"},
      {"with the intermediate sent",
       {below, der_of(intermediate.certificate_pem())},
       ca.certificate_pem(),
       "localhost"},
      {"nothing sent", {}, ca.certificate_pem(), "localhost"},
      {"bytes that are no certificate",
       {"\x30\x03\x02\x01\x01"},
       ca.certificate_pem(),
       "localhost"},
      {"no chosen certificate", {leaf}, "", "localhost"},
  };
  for (const auto& c : cases) {
    const auto problem = diagnose_peer_chain(c.sent, c.chosen, c.server_name);
    // The message is evaluated only on failure, so problem is not dereferenced while empty.
    EXPECT_FALSE(problem.has_value()) << c.what << ": " << debug_form::debug(*problem);
  }
}

}  // namespace
}  // namespace tarnwell::communicator
