/*
 * Checks the commands that store a certificate for a host and tell whether one is present, called
 * through the gateway as the page does. Each test starts with an empty certificate folder in a
 * temporary home, keeps its source files outside that folder and captures the log. After a store
 * the tests look at the answer, the stored bytes and the folder's whole listing, so that a
 * leftover temporary file shows up. Later tests put folders, links and overlong names at the
 * destination and read while stores are running.
 */
#include "commands/certificates.hpp"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"
#include "support/log_capture.hpp"

namespace tarnwell::commands {
namespace {

namespace fs = std::filesystem;

// The commands as the page calls them, through the product's gateway.
struct Certificates : testing::CommandFixture, ::testing::Test {
  // Binds to the base's member, which exists by then because bases are built before members.
  const testing::TempHome& home = home_;
  testing::LogCapture log;

  void SetUp() override {
    ASSERT_TRUE(filesystem::FileSystem().ensure_controller_directory_structure_exists());
  }

  Answer is_present(const std::string& host) {
    return testing::call(gateway_, "is_certificate_present", {{"communicatorHostname", host}});
  }
  Answer store(const std::string& source, const std::string& host) {
    return testing::call(gateway_, "store_communicator_certificate",
                         {{"certificatePath", source}, {"communicatorHostname", host}});
  }
  Answer store(const fs::path& source, const std::string& host) {
    return store(source.string(), host);
  }

  fs::path folder() const { return home.controller_directory() / "certificates"; }
  // Works out the path alone; nothing needs to exist there.
  fs::path stored(const std::string& host) const {
    return filesystem::FileSystem().construct_certificate_filepath(host).value();
  }
  // Written to the home itself, so the source does not appear in folder_entries.
  fs::path source(const std::string& name, const std::string& content) const {
    const auto path = home.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The iterator gives no fixed order, which does no harm while the tests expect at most one
  // entry.
  std::vector<fs::path> folder_entries() const {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder())) entries.push_back(entry.path());
    return entries;
  }
};

TEST_F(Certificates, IsPresentOnceStored) {
  EXPECT_EQ(is_present("a.b"), json::Json(false));
  EXPECT_EQ(store(source("cert.pem", "first"), "a.b"), json::Json(nullptr));
  EXPECT_EQ(is_present("a.b"), json::Json(true));
  // Case is kept in the file name, so this is another host.
  EXPECT_EQ(is_present("A.b"), json::Json(false));
  EXPECT_TRUE(log.contains(
      "DEBUG tarnwell::commands::certificates] Command is_certificate_present for hostname "
      "\"a.b\" returning false\n"));
  EXPECT_TRUE(log.contains(
      "DEBUG tarnwell::commands::certificates] Command is_certificate_present for hostname "
      "\"a.b\" returning true\n"));
}

TEST_F(Certificates, AFolderAtTheCertificatePathIsPresent) {
  fs::create_directory(stored("folder.example"));
  // Presence means that something exists at the path; its type and content are not looked at.
  EXPECT_EQ(is_present("folder.example"), json::Json(true));
}

TEST_F(Certificates, StoresAPrivateCopyWhateverTheSourceModes) {
  const auto first = source("first.pem", "first certificate");
  // The length 18 counts "second", the NUL and "certificate": 6 + 1 + 11. A copy that treated the
  // content as a C string would stop after 6 bytes.
  const auto second = source("second.pem", std::string("second\0certificate", 18));
  fs::permissions(second, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read | fs::perms::owner_exec);

  ASSERT_TRUE(store(first, "host.example").has_value());
  ASSERT_TRUE(store(second, "host.example").has_value());

  EXPECT_EQ(testing::read_file(stored("host.example")), std::string("second\0certificate", 18));
  // The source can be read by others and run by its owner; none of that may carry over to the
  // copy.
  EXPECT_EQ(fs::status(stored("host.example")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{stored("host.example")});
  // The source stays in place with its content, so it was copied and not moved.
  EXPECT_EQ(testing::read_file(second), std::string("second\0certificate", 18));
  EXPECT_FALSE(fs::is_symlink(stored("host.example")));
  EXPECT_TRUE(log.contains(
      "DEBUG tarnwell::commands::certificates] Command set_communicator_certificate_path for "
      "hostname \"host.example\" and crtificate path '\"" +
      second.string() + "\"'\n"))
      << log.text();
}

TEST_F(Certificates, AFailedStoreSaysWhyAndKeepsTheEarlierCertificateAndLeavesNothingBehind) {
  const auto good = source("good.pem", "good certificate");
  const auto folder_source = home.path() / "a folder";
  fs::create_directory(folder_source);
  const auto missing = home.path() / "missing.pem";
  // Cut at the NUL, this path would name good.pem and the store would succeed. It has to fail with
  // EINVAL, number 22.
  const std::string with_nul = good.string() + std::string("\0x", 2);
  struct Case {
    const char* what;
    std::string source;
    std::string reason;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"missing source", missing.string(), missing.string() + ": No such file or directory.",
       "ERROR tarnwell::commands::certificates] IoError(\"" + missing.string() +
           "\", Os { code: 2, kind: NotFound, "},
      {"a folder as source", folder_source.string(),
       folder_source.string() + " is a folder, not a regular file.",
       "NotARegularFile(\"" + folder_source.string() + "\", \"a folder\")"},
      // Reading it fails part-way, after the temporary file exists.
      {"a source that fails to read", "/proc/self/mem", "/proc/self/mem: Input/output error.",
       "IoError(\"/proc/self/mem\", Os { code: 5, "},
      {"a NUL byte in the path", with_nul, with_nul + ": Invalid argument.", "Os { code: 22, "},
  };
  for (const auto& c : cases) {
    // Once with nothing stored and once with a good certificate in place, which must survive the
    // failure.
    for (const bool earlier : {false, true}) {
      // Clears what the pass before left; removing a path that does not exist is no error.
      fs::remove(stored("host.example"));
      if (earlier) {
        ASSERT_TRUE(store(good, "host.example"));
      }
      const auto answer = store(c.source, "host.example");
      ASSERT_FALSE(answer.has_value()) << c.what;
      EXPECT_EQ(answer.error(), "Could not store certificate file\n" + c.reason) << c.what;
      EXPECT_TRUE(log.contains(c.logged)) << c.what << ": " << log.text();
      if (earlier) {
        EXPECT_EQ(testing::read_file(stored("host.example")), "good certificate") << c.what;
        EXPECT_EQ(folder_entries(), std::vector<fs::path>{stored("host.example")}) << c.what;
      } else {
        EXPECT_EQ(folder_entries(), std::vector<fs::path>{}) << c.what;
      }
    }
  }
}

// A DNS name of `length` characters, in labels of at most 63.
std::string host_of_length(std::size_t length) {
  std::string host;
  while (host.size() < length) host += host.size() % 64 == 63 ? '.' : 'a';
  return host;
}

TEST_F(Certificates, StoresEveryNameTheFolderCanHold) {
  // IPv6 addresses arrive in brackets and with colons, and must be stored like names.
  std::vector<std::string> hosts = {"[::1]", "[2001:db8::7]"};
  // 239 characters and "_certificate.pem" make the longest file name, 255 bytes.
  for (std::size_t length = 232; length <= 239; ++length) hosts.push_back(host_of_length(length));
  for (const auto& host : hosts) {
    SCOPED_TRACE(host.size());
    ASSERT_EQ(store(source("c.pem", "cert of " + host), host), json::Json(nullptr)) << log.text();
    EXPECT_EQ(is_present(host), json::Json(true));
    EXPECT_EQ(testing::read_file(stored(host)), "cert of " + host);
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{stored(host)});
    // Removed so that the next pass again finds exactly one entry.
    fs::remove(stored(host));
  }
}

TEST_F(Certificates, ANameTooLongForTheFolderFailsAndLeavesNothing) {
  // One character more: 240 + 16 makes 256 bytes, over the limit of 255, and the system answers
  // ENAMETOOLONG, number 36. The message names the final path, not a temporary one.
  const std::string host = host_of_length(240);
  EXPECT_EQ(store(source("c.pem", "cert"), host),
            Answer(std::unexpected("Could not store certificate file\n" + stored(host).string() +
                                   ": File name too long.")));
  EXPECT_TRUE(log.contains("ERROR tarnwell::commands::certificates] IoError(\"" +
                           stored(host).string() + "\", Os { code: 36, "))
      << log.text();
  // Asking about such a name gives a plain false, not an error.
  EXPECT_EQ(is_present(host), json::Json(false));
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{});
}

TEST_F(Certificates, AFolderAtTheDestinationStaysAndNoTemporaryFileRemains) {
  fs::create_directory(stored("folder.example"));
  // With a file inside, the folder could not be removed by a plain remove either.
  std::ofstream(stored("folder.example") / "inside") << "x";
  const auto answer = store(source("c.pem", "cert"), "folder.example");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(fs::is_directory(stored("folder.example")));
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{stored("folder.example")});
}

TEST_F(Certificates, AStoredLinkIsReplacedNotWrittenThrough) {
  const auto outside = source("outside.pem", "outside");
  // Opening the stored path for writing would follow the link and overwrite the outside file.
  // Replacing the entry itself leaves that file alone.
  fs::create_symlink(outside, stored("link.example"));
  ASSERT_TRUE(store(source("c.pem", "cert"), "link.example"));
  EXPECT_EQ(testing::read_file(outside), "outside");
  EXPECT_FALSE(fs::is_symlink(stored("link.example")));
  EXPECT_EQ(testing::read_file(stored("link.example")), "cert");
}

TEST_F(Certificates, AReaderNeverSeesHalfACertificate) {
  // Each content is one letter repeated 262144 times, so a short, empty or mixed read equals
  // neither of the two.
  const std::string a(256 * 1024, 'a');
  const std::string b(256 * 1024, 'b');
  const auto source_a = source("a.pem", a);
  const auto source_b = source("b.pem", b);
  // Stored before the reader starts, so that a missing file can't be taken for a torn one.
  ASSERT_TRUE(store(source_a, "busy.example"));

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      const std::string seen = testing::read_file(stored("busy.example"));
      if (seen != a && seen != b) ++torn;
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Starts with b, as a is already in place, so each store changes the content under the reader.
    ASSERT_TRUE(store((i % 2 ? source_a : source_b), "busy.example"));
  }
  stop = true;
  // The count is final once the reader has ended.
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace tarnwell::commands
