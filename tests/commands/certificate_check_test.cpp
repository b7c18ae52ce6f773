/*
 * Checks the two commands that summarise a certificate, one for a file the user picks and one for
 * the certificate stored for a host. Requests go through the gateway and come back as an Answer,
 * either JSON or an error text. A CertificateAuthority issues real certificates, which the tests
 * write into the temporary home whole, damaged or mixed with other data. The file check must leave
 * the certificate folder empty; the stored lookup is fed by writing into that folder directly.
 */
#include "commands/certificate_check.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/certificate_file.hpp"
#include "communicator/test_communicator/test_certificates.hpp"
#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"

namespace tarnwell::commands {
namespace {

namespace fs = std::filesystem;
using testing::CertificateAuthority;
using testing::Validity;

// The commands as the page calls them, through the product's gateway.
struct CertificateCheck : testing::CommandFixture, ::testing::Test {
  // The fixture base is built before this member, so its temporary home is already in place.
  filesystem::FileSystem filesystem;
  CertificateAuthority ca{"Test CA"};

  void SetUp() override {
    ASSERT_TRUE(filesystem.ensure_controller_directory_structure_exists().has_value());
  }
  std::string file(const std::string& name, const std::string& content) {
    const fs::path path = home_.path() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path.string();
  }
  Answer check(const std::string& path) {
    return testing::call(gateway_, "check_certificate_file", {{"certificatePath", path}});
  }
  Answer stored(const std::string& host) {
    return testing::call(gateway_, "get_stored_certificate", {{"communicatorHostname", host}});
  }
};

TEST_F(CertificateCheck, SummarisesTheFirstCertificateAndStoresNothing) {
  const auto server = ca.issue({"localhost"}, {});
  // The authority's certificate comes first and the server's second, so the subject must be the
  // authority's while the count is 2.
  const auto answer = check(file("chain.pem", ca.certificate_pem() + server.certificate_pem));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["subject"], "CN=Test CA");
  EXPECT_EQ((*answer)["expired"], false);
  EXPECT_EQ((*answer)["count"], 2);
  // The host "x" serves just to reach the certificate folder through its parent path.
  EXPECT_TRUE(fs::is_empty(filesystem.construct_certificate_filepath("x")->parent_path()));
}

TEST_F(CertificateCheck, MarksAnExpiredCertificate) {
  const auto expired = ca.issue({"localhost"}, {}, Validity::Expired);
  const auto answer = check(file("old.pem", expired.certificate_pem));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["expired"], true);
  // A day ago, to the second, in UTC.
  EXPECT_EQ((*answer)["notAfter"].get<std::string>().size(), 20u);
}

TEST_F(CertificateCheck, RefusesFilesWithoutACertificate) {
  const std::string pem = ca.certificate_pem();
  // One base64 line less: the DER inside ends early.
  const std::size_t second_line = pem.find('\n') + 1;
  // Keeps the BEGIN line, skips the first line of data and keeps the rest with the END line. The
  // block is still recognised as a certificate, but its content can't be parsed.
  const std::string damaged =
      pem.substr(0, second_line) + pem.substr(pem.find('\n', second_line) + 1);
  const auto fifo = home_.path() / "pipe.pem";
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test. The type
  // has to be found out without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  // The key is well-formed PEM of another kind and gets the same answer as plain text or an empty
  // file. /dev/zero never ends, so it must be refused by type and not read. The last file is one
  // byte over the limit.
  const std::vector<Case> cases = {
      {file("garbage.pem", "no certificate here\n"), "This file holds no certificate"},
      {file("key.pem", ca.issue({"localhost"}, {}).key_pem), "This file holds no certificate"},
      {file("empty.pem", ""), "This file holds no certificate"},
      {(home_.path() / "missing.pem").string(), "Could not read certificate file\n" +
                                                    (home_.path() / "missing.pem").string() +
                                                    ": No such file or directory."},
      {home_.path().string(), "Could not read certificate file\n" + home_.path().string() +
                                  " is a folder, not a regular file."},
      {"/dev/zero",
       "Could not read certificate file\n/dev/zero is a character device, not a regular file."},
      {fifo.string(), "Could not read certificate file\n" + fifo.string() +
                          " is a named pipe, not a regular file."},
      {file("big.pem", std::string(filesystem::kCertificateFileLimit + 1, 'x')),
       "Could not read certificate file\n" + (home_.path() / "big.pem").string() +
           " is larger than 1024 KiB."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.path), Answer(std::unexpected(c.error))) << c.path;
  }
  const auto answer = check(file("damaged.pem", damaged));
  ASSERT_FALSE(answer.has_value());
  // Just the start is compared, as further detail about the damage may follow.
  EXPECT_TRUE(
      answer.error().starts_with("This file holds no certificate\nThe certificate file "
                                 "holds a damaged certificate"))
      << answer.error();
}

TEST_F(CertificateCheck, SummarisesTheStoredCertificateOfAHost) {
  // A host without a certificate is no error: the answer is null, unlike the garbage file below.
  EXPECT_EQ(stored("never.stored"), Answer(json::Json(nullptr)));
  // The unnamed stream closes at the end of the statement, so the content is on disk before the
  // command reads it.
  std::ofstream(*filesystem.construct_certificate_filepath("h.example"), std::ios::binary)
      << ca.certificate_pem();
  const auto answer = stored("h.example");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["subject"], "CN=Test CA");
  std::ofstream(*filesystem.construct_certificate_filepath("bad.example"), std::ios::binary)
      << "garbage";
  EXPECT_EQ(stored("bad.example"), Answer(std::unexpected("This file holds no certificate")));
}

}  // namespace
}  // namespace tarnwell::commands
