/*
 * Tests that `read_trust_roots` picks the certificates out of mixed PEM text and refuses text with
 * a broken certificate block.
 */
#include "communicator/trust_roots.hpp"

#include <gtest/gtest.h>

#include "communicator/test_communicator/test_certificates.hpp"

namespace tarnwell::communicator {
namespace {

TEST(TrustRoots, KeepsEveryCertificateAndOnlyCertificates) {
  const testing::CertificateAuthority first("First"), second("Second");
  // A private key and loose text surround the two certificates. The exact match below shows that
  // they are dropped and that the order is kept.
  const std::string text = "Bag Attributes\n" + first.certificate_pem() +
                           first.issue({"x"}, {}).key_pem + "between\n" + second.certificate_pem() +
                           "trailing text\n";
  auto roots = read_trust_roots(text);
  ASSERT_TRUE(roots.has_value()) << debug_form::debug(roots.error());
  EXPECT_EQ(roots->count, 2u);
  EXPECT_EQ(roots->pem, first.certificate_pem() + second.certificate_pem());
}

TEST(TrustRoots, RejectsBrokenCertificateBlocks) {
  // In turn: characters outside base64, valid base64 that is no certificate, and a block without
  // its END line.
  const std::vector<std::string> texts = {
      "-----BEGIN CERTIFICATE-----\nnot base64 !!\n-----END CERTIFICATE-----\n",
      "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
      "-----BEGIN CERTIFICATE-----\nMIIB\n",
  };
  for (const auto& text : texts) {
    auto roots = read_trust_roots(text);
    ASSERT_FALSE(roots.has_value()) << text;
    EXPECT_EQ(roots.error().kind(), FetchError::Kind::InvalidCertificate) << text;
  }
}

}  // namespace
}  // namespace tarnwell::communicator
