// Hostile host names through the certificate and group commands: each call is answered, every
// stored file lands directly in the certificate folder, and the certificate stored before for
// another host is untouched.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "communicator/test_communicator/test_certificates.hpp"
#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"

namespace tarnwell::commands {
namespace {

namespace fs = std::filesystem;
using testing::call;

// Stores one certificate under many odd host names and checks the answers of three commands
// against each other, then the files on disk. SetUp creates the folders, writes the source file
// and stores it for kept.example, in that order, since each step needs the one before. The home
// directory comes from the base class and so exists before source_ is built from it.
class HostNameHostileInputTest : public testing::CommandFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(filesystem::FileSystem().ensure_controller_directory_structure_exists());
    // The temporary stream closes at the end of this statement, so the file is complete before
    // store() passes its path on.
    std::ofstream(source_, std::ios::binary) << ca_.certificate_pem();
    ASSERT_EQ(store("kept.example"), json::Json(nullptr));
  }
  Answer store(const std::string& host) {
    return call(gateway_, "store_communicator_certificate",
                {{"certificatePath", source_.string()}, {"communicatorHostname", host}});
  }
  fs::path folder() const { return home_.controller_directory() / "certificates"; }

  testing::CertificateAuthority ca_{"Hostile CA"};
  fs::path source_ = home_.path() / "source.pem";
};

TEST_F(HostNameHostileInputTest, EveryNameIsAnsweredAndStaysInTheCertificateFolder) {
  // Parent steps come plain, percent-encoded and with backslashes. The 300-character name is
  // longer than the 255 bytes common file systems allow for one file name.
  const std::vector<std::string> names = {
      "../../outside",
      "/absolute/outside",
      "a/../../b",
      "..",
      ".",
      "",
      "%2e%2e%2foutside",
      "a\\..\\b",
      "host.example:443",
      "user@evil.example",
      "evil.example/#",
      "evil.example?x=1",
      "[::1]",
      "::1",
      "h\xFF",
      "line\nbreak",
      " ",
      std::string(300, 'x'),
      std::string(10'000, '.'),
  };
  // First lines only: the check below cuts the error at its first line break, or keeps it whole if
  // there is none.
  const std::set<std::string> group_errors = {
      "Couldn't get groups: certificate not present", "Couldn't get groups: invalid hostname",
      "Could not read certificate file", "Could not get groups"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 40));
    const auto stored = store(name);
    // Either outcome is accepted here, but a refusal must start with this line.
    if (!stored) {
      EXPECT_TRUE(stored.error().starts_with("Could not store certificate file\n"))
          << stored.error();
    }
    // Must follow the store above: a name just stored is reported present, a refused one absent.
    EXPECT_EQ(call(gateway_, "is_certificate_present", {{"communicatorHostname", name}}),
              json::Json(stored.has_value()));
    // None of them names a communicator that could be reached.
    const auto groups = call(gateway_, "get_groups", {{"communicatorHostname", name}});
    ASSERT_FALSE(groups.has_value());
    // A failed fetch adds its reason on a line of its own.
    EXPECT_TRUE(group_errors.contains(groups.error().substr(0, groups.error().find('\n'))))
        << groups.error();
  }

  // Walks the whole home directory instead of the certificate folder, so that a file which landed
  // elsewhere in it is found.
  for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
    if (!entry.is_regular_file()) continue;
    const fs::path& path = entry.path();
    // Skips the source file, which lies outside the folder on purpose, and files directly inside a
    // directory named "store".
    if (path == source_ || path.parent_path().filename() == "store") continue;
    EXPECT_EQ(path.parent_path(), folder()) << path;
    EXPECT_TRUE(path.filename().string().ends_with("_certificate.pem")) << path;
  }
  // The dot of kept.example becomes an underscore in the file name. Equal contents show that no
  // other name overwrote it.
  EXPECT_EQ(testing::read_file(folder() / "kept_example_certificate.pem"), ca_.certificate_pem());
}

}  // namespace
}  // namespace tarnwell::commands
