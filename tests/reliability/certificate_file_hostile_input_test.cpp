// Hostile files where a certificate is read: as the file the user picks and in place of the
// stored certificate. Each call is answered at once instead of blocking or filling memory, and
// the certificate stored before stays as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "communicator/test_communicator/test_certificates.hpp"
#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"

namespace tarnwell::commands {
namespace {

namespace fs = std::filesystem;
using filesystem::File;
using testing::call;

constexpr std::uintmax_t kHundredMegabytes = 100u << 20;

class CertificateFileHostileInputTest : public testing::CommandFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(filesystem::FileSystem().ensure_controller_directory_structure_exists());
    std::ofstream(good_, std::ios::binary) << ca_.certificate_pem();
    ASSERT_EQ(store(good_, "kept.example"), json::Json(nullptr));
  }
  Answer store(const fs::path& source, const std::string& host) {
    return call(gateway_, "store_communicator_certificate",
                {{"certificatePath", source.string()}, {"communicatorHostname", host}});
  }
  fs::path stored(const std::string& host) const {
    return filesystem::FileSystem().construct_certificate_filepath(host).value();
  }
  fs::path fifo(const std::string& name) const {
    const fs::path path = home_.path() / name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  static void make_big_file(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << "-----BEGIN CERTIFICATE-----\n";
    fs::resize_file(path, kHundredMegabytes);
  }

  testing::CertificateAuthority ca_{"Hostile CA"};
  fs::path good_ = home_.path() / "good.pem";
};

TEST_F(CertificateFileHostileInputTest, RefusesSourcesThatAreNoFilesAndKeepsTheStoredOne) {
  const fs::path lonely = fifo("lonely.fifo");
  const fs::path held = fifo("held.fifo");
  // A writer that keeps the pipe open and never writes.
  const File writer(::open(held.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(writer.is_open());
  const std::vector<fs::path> sources = {lonely, held, "/dev/zero", "/dev/null", home_.path()};
  for (const fs::path& source : sources) {
    SCOPED_TRACE(source);
    EXPECT_EQ(store(source, "kept.example"),
              Answer(std::unexpected("Could not store certificate file")));
    EXPECT_EQ(testing::read_file(stored("kept.example")), ca_.certificate_pem());
  }
}

TEST_F(CertificateFileHostileInputTest, StoresABigFileWhole) {
  const fs::path big = home_.path() / "big.pem";
  make_big_file(big);
  ASSERT_EQ(store(big, "big.example"), json::Json(nullptr));
  EXPECT_EQ(fs::file_size(stored("big.example")), kHundredMegabytes);
}

TEST_F(CertificateFileHostileInputTest, FetchesNothingFromWhatStandsAtTheCertificatePath) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"a pipe nobody writes", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
      {"a pipe held open", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
      {"an empty file", [](const fs::path& p) { std::ofstream(p, std::ios::binary); }},
      {"100 MB without a certificate", make_big_file},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string host = "case" + std::to_string(i) + ".example";
    c.make(stored(host));
    const File writer(i == 1 ? ::open(stored(host).c_str(), O_RDWR | O_CLOEXEC) : -1);
    EXPECT_EQ(call(gateway_, "is_certificate_present", {{"communicatorHostname", host}}),
              json::Json(true));
    // Past the size bound a file is not read to its end.
    EXPECT_EQ(call(gateway_, "get_groups", {{"communicatorHostname", host}}),
              Answer(std::unexpected(i == 3 ? "Could not read certificate file"
                                            : "Could not get groups\nThe certificate file holds no "
                                              "certificate.")));
  }
}

}  // namespace
}  // namespace tarnwell::commands
