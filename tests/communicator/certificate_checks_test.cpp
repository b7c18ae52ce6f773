/*
 * Checks how a certificate's text and expiry become a check outcome. `check_certificate` takes the
 * text and the current time as arguments, so one certificate serves for all stages of its life;
 * `check_stored_certificate` is tried on files in a temporary home.
 */
#include "communicator/certificate_checks.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "communicator/test_communicator/test_certificates.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::communicator {
namespace {

using check::Status;
using std::chrono::days;

TEST(CertificateChecksTest, OutcomeFollowsTheStoredTextAndTheExpiry) {
  const testing::CertificateAuthority authority("Check CA");
  // Valid until a day from now.
  const auto pem = authority.issue({"communicator.example"}, {}).certificate_pem;
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::string what;
    std::optional<std::string> pem;
    std::chrono::system_clock::time_point now;
    Status status;
    std::string detail_part;
  };
  // Only `now` moves: 60 days back leaves 61 days and gives Ok, the present leaves one day and
  // gives Warning, and two days ahead is one day past the end and gives Failed. Half of the text
  // has lost its END line and counts as no certificate.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, now, Status::Failed, "none stored"},
      {"not a certificate", "garbage", now, Status::Failed, "holds no certificate"},
      {"truncated", pem.substr(0, pem.size() / 2), now, Status::Failed, "holds no certificate"},
      {"long before its end", pem, now - days(60), Status::Ok, "valid until "},
      {"a day before its end", pem, now, Status::Warning, "expires "},
      {"after its end", pem, now + days(2), Status::Failed, "expired "},
      {"text around the block", "leading words\n" + pem, now - days(60), Status::Ok,
       "valid until "},
  };
  for (const auto& c : cases) {
    const auto outcome = check_certificate("communicator.example", c.pem, c.now);
    EXPECT_EQ(outcome.name, "certificate of communicator.example");
    EXPECT_EQ(outcome.status, c.status) << c.what << ": " << outcome.detail;
    // Only a part of the detail is compared, because the rest depends on the day the test runs.
    EXPECT_NE(outcome.detail.find(c.detail_part), std::string::npos)
        << c.what << ": " << outcome.detail;
    // The rule in both directions: an Ok outcome carries no fix, and a Warning or Failed one must
    // have some.
    EXPECT_EQ(outcome.fix.empty(), c.status == Status::Ok) << c.what;
  }
}

TEST(CertificateChecksTest, TheDetailNamesTheSubject) {
  const testing::CertificateAuthority authority("Check CA");
  const auto outcome =
      check_certificate("h", authority.certificate_pem(), std::chrono::system_clock::now());
  EXPECT_NE(outcome.detail.find("CN=Check CA"), std::string::npos) << outcome.detail;
}

TEST(CertificateChecksTest, ReadsTheFileStoredForTheHost) {
  // Declared before `fs`, so the temporary home is in place whenever `fs` resolves a path.
  testing::TempHome home;
  const filesystem::FileSystem fs;
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists());
  const auto now = std::chrono::system_clock::now();
  // A missing file is an ordinary outcome and gives the same detail as absent text.
  EXPECT_EQ(check_stored_certificate(fs, "a.example", now).detail, "none stored");

  const testing::CertificateAuthority authority("Stored CA");
  std::ofstream(fs.construct_certificate_filepath("a.example").value())
      << authority.certificate_pem();
  EXPECT_NE(check_stored_certificate(fs, "a.example", now).detail.find("CN=Stored CA"),
            std::string::npos);

  // A folder in the file's place reads as a file without a certificate.
  std::filesystem::create_directory(fs.construct_certificate_filepath("b.example").value());
  // Something exists at the path, so the detail differs from the "none stored" of a missing file.
  EXPECT_EQ(check_stored_certificate(fs, "b.example", now).detail,
            "the stored file holds no certificate");
}

}  // namespace
}  // namespace tarnwell::communicator
