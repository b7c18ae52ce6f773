// What the program keeps is for its user alone, whatever the umask it was started with.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/program.hpp"
#include "config/store.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;

// Meant for polling with eventually: the line about the port in the log marks the point from which
// the tests inspect files and modes.
bool started(const TempHome& home) {
  return read_file(home.controller_directory() / "logs.txt")
             .find("Spawning controller server on port 11115...") != std::string::npos;
}

// Every entry below the controller directory, and the directory itself, that others may use.
std::vector<std::string> open_to_others(const TempHome& home) {
  std::vector<std::string> found;
  const auto check = [&](const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // lstat does not follow links, so a symbolic link is judged as itself and reported below as
    // neither folder nor regular file.
    const mode_t allowed = S_ISDIR(info.st_mode) ? 0700 : 0600;
    // Bits outside the allowed mode count, not a difference from it: 0644 & ~0600 leaves 044 and
    // is reported, while a stricter 0400 leaves 0 and passes. A folder with 0755 leaves 055.
    if ((info.st_mode & 07777 & ~allowed) != 0 ||
        !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) {
      found.push_back(fmt::format("{} {:o}", path.string(), info.st_mode & 07777));
    }
  };
  check(home.controller_directory());
  // The iterator yields only what lies below its starting folder, hence the separate check of the
  // folder before it.
  for (const auto& entry : fs::recursive_directory_iterator(home.controller_directory())) {
    check(entry.path());
  }
  return found;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PrivateFiles, AFirstStartUnderUmask022MakesEverythingPrivate) {
  TempHome home;
  Program program(home.path());  // under umask 022, as every run here
  ASSERT_TRUE(eventually([&] { return started(home); })) << program.standard_error();
  EXPECT_TRUE(fs::exists(home.controller_directory() / "store" / "CURRENT"));
  EXPECT_EQ(open_to_others(home), std::vector<std::string>{});
  // The notice about narrowed modes contains "private", so its absence shows that a first start
  // found nothing to narrow.
  EXPECT_EQ(read_file(home.controller_directory() / "logs.txt").find("private"), std::string::npos);
}

// As a version that set no modes left its files under umask 022: one line names them all.
TEST(PrivateFiles, WiderModesFromBeforeAreNarrowedAtStartAndSaidOnce) {
  TempHome home;
  const auto folder = home.controller_directory();
  // With 022, files asked for as 0666 become 0644 and folders asked for as 0777 become 0755. The
  // earlier mask is put back before any assertion can leave the test.
  const mode_t earlier = ::umask(022);
  fs::create_directories(folder / "certificates");
  std::ofstream(folder / "certificates" / "a_b_certificate.pem") << "pem";
  std::ofstream(folder / "logs.txt") << "an earlier run\n";
  // The opened store is a temporary that is destroyed at the end of this statement, so the program
  // started below does not find it held by this process.
  const bool stored = config::open_store(folder / "store").has_value();
  ::umask(earlier);
  ASSERT_TRUE(stored);
  // Without a file that is open to others, the check after the start would pass even if nothing
  // had been narrowed.
  ASSERT_FALSE(open_to_others(home).empty());

  Program program(home.path());
  ASSERT_TRUE(eventually([&] { return started(home); })) << program.standard_error();
  EXPECT_EQ(open_to_others(home), std::vector<std::string>{});
  const std::string log = read_file(folder / "logs.txt");
  // The tail of the pattern cannot cross a line break, so the path, the explanation and the list
  // of names must share one line.
  const std::regex said(
      R"(WARN  tarnwell\] Other users could read or change \d+ of Tarnwell's files and folders in )" +
      home.path().string() + R"(; they are now private to this user: \.tarnwell, [^\n]*\n)");
  EXPECT_TRUE(std::regex_search(log, said)) << log;
  EXPECT_EQ(count(log, "now private"), 1u) << log;
  // The comma and space after the store's name make sure the folder itself is listed; without them
  // ".tarnwell/store/CURRENT" would satisfy the search as well.
  for (const std::string name :
       {".tarnwell/certificates", ".tarnwell/certificates/a_b_certificate.pem",
        ".tarnwell/logs.txt", ".tarnwell/store, ", ".tarnwell/store/CURRENT"}) {
    EXPECT_NE(log.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tarnwell::testing
