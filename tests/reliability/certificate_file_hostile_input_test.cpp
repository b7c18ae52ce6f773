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

#include "base/certificate_file.hpp"
#include "base/file.hpp"
#include "communicator/test_communicator/test_certificates.hpp"
#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"

namespace tarnwell::commands {
namespace {

namespace fs = std::filesystem;
using filesystem::File;
using testing::call;

// About a hundred times the 1024 KiB bound named in the errors below.
constexpr std::uintmax_t kHundredMegabytes = 100u << 20;

// The fixture base is constructed before the members, so home_ is ready when good_ is initialised
// from it. Within this namespace `testing` is the project's own, hence the leading `::` for
// GoogleTest's class.
class CertificateFileHostileInputTest : public testing::CommandFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(filesystem::FileSystem().ensure_controller_directory_structure_exists());
    std::ofstream(good_, std::ios::binary) << ca_.certificate_pem();
    // The certificate goes in through the command itself, whose success is a JSON null. Later
    // tests compare against this stored copy.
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
    // Growing the file fills it with zero bytes, which common file systems do not write out, so
    // the size costs little time or disk space.
    fs::resize_file(path, kHundredMegabytes);
  }

  testing::CertificateAuthority ca_{"Hostile CA"};
  fs::path good_ = home_.path() / "good.pem";
};

TEST_F(CertificateFileHostileInputTest, RefusesSourcesThatAreNoFilesAndKeepsTheStoredOne) {
  // Nobody opens the other end, so a plain blocking open for reading would wait forever.
  const fs::path lonely = fifo("lonely.fifo");
  // Here an open would succeed and the read would hang instead. On Linux, opening a pipe with
  // O_RDWR does not wait for a second party, so the test itself does not block.
  const fs::path held = fifo("held.fifo");
  // A writer that keeps the pipe open and never writes.
  const File writer(::open(held.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(writer.is_open());
  const std::vector<std::pair<fs::path, std::string>> sources = {
      {lonely, "a named pipe"},
      {held, "a named pipe"},
      {"/dev/zero", "a character device"},
      {"/dev/null", "a character device"},
      {home_.path(), "a folder"},
  };
  for (const auto& [source, found] : sources) {
    SCOPED_TRACE(source);
    EXPECT_EQ(store(source, "kept.example"),
              Answer(std::unexpected("Could not store certificate file\n" + source.string() +
                                     " is " + found + ", not a regular file.")));
    // Each source is aimed at the host that already has a certificate, so a store that emptied or
    // replaced the target before checking the source would show here.
    EXPECT_EQ(testing::read_file(stored("kept.example")), ca_.certificate_pem());
  }
}

// How many bytes this process has read so far, through any call that reads.
std::uint64_t bytes_read() {
  // The 7 skips "rchar: " itself, and the conversion stops at the end of that line. The counter
  // includes reads served from the cache and the reading of this very file.
  const std::string io = testing::read_file("/proc/self/io");
  return std::stoull(io.substr(io.find("rchar: ") + 7));
}

TEST_F(CertificateFileHostileInputTest, RefusesAFileOverTheBoundBeforeReadingIt) {
  const fs::path huge = home_.path() / "huge.pem";
  std::ofstream(huge, std::ios::binary) << "-----BEGIN CERTIFICATE-----\n";
  fs::resize_file(huge, std::uintmax_t{1} << 30);
  const std::uint64_t before = bytes_read();
  EXPECT_EQ(store(huge, "kept.example"),
            Answer(std::unexpected("Could not store certificate file\n" + huge.string() +
                                   " is larger than 1024 KiB.")));
  // The difference cannot be zero, because the measurement reads too. It only has to stay below
  // what reading up to the bound would cost.
  EXPECT_LT(bytes_read() - before, filesystem::kCertificateFileLimit);
  EXPECT_EQ(testing::read_file(stored("kept.example")), ca_.certificate_pem());

  // The bound itself is allowed; a byte more is not.
  const fs::path at_bound = home_.path() / "at_bound.pem";
  // The content is no certificate, yet it is stored: the size alone decides between this call and
  // the refused one below.
  std::ofstream(at_bound, std::ios::binary) << std::string(filesystem::kCertificateFileLimit, 'x');
  ASSERT_EQ(store(at_bound, "bound.example"), json::Json(nullptr));
  EXPECT_EQ(fs::file_size(stored("bound.example")), filesystem::kCertificateFileLimit);
  std::ofstream(at_bound, std::ios::binary | std::ios::app) << 'x';
  EXPECT_FALSE(store(at_bound, "bound.example").has_value());
  // The refused file is one byte longer, so an unchanged size shows that the earlier copy was
  // neither replaced nor cut short.
  EXPECT_EQ(fs::file_size(stored("bound.example")), filesystem::kCertificateFileLimit);
}

TEST_F(CertificateFileHostileInputTest, FetchesNothingFromWhatStandsAtTheCertificatePath) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  // The order matters: the index picks the case that gets a writer and the expected error further
  // down.
  const std::vector<Case> cases = {
      {"a pipe nobody writes", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
      {"a pipe held open", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
      {"an empty file", [](const fs::path& p) { std::ofstream(p, std::ios::binary); }},
      {"100 MB without a certificate", make_big_file},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // A host of its own gives each case a free path; mkfifo would fail where something already
    // exists.
    const std::string host = "case" + std::to_string(i) + ".example";
    c.make(stored(host));
    // Only the second case gets a writer, which is all that separates it from the first. It must
    // stay open until both calls below are done.
    const File writer(i == 1 ? ::open(stored(host).c_str(), O_RDWR | O_CLOEXEC) : -1);
    // Presence means only that something stands at the path, so even a pipe or an empty file
    // counts.
    EXPECT_EQ(call(gateway_, "is_certificate_present", {{"communicatorHostname", host}}),
              json::Json(true));
    // Past the size bound a file is not read at all, nor anything but a regular file.
    const std::string cannot_read = "Could not read certificate file\n" + stored(host).string();
    // The empty file is the one case that gets past reading, so its error comes from the search
    // for a certificate and has a different first line.
    const std::string expected[] = {
        cannot_read + " is a named pipe, not a regular file.",
        cannot_read + " is a named pipe, not a regular file.",
        "Could not get groups\nThe certificate file holds no certificate.",
        cannot_read + " is larger than 1024 KiB.",
    };
    EXPECT_EQ(call(gateway_, "get_groups", {{"communicatorHostname", host}}),
              Answer(std::unexpected(expected[i])));
  }
}

}  // namespace
}  // namespace tarnwell::commands
