/*
 * Checks the controller's folder under HOME: the names of certificate files, the modes of what is
 * created, the log file and the errors for a HOME that can't be used. Tests that touch the disk
 * make a TempHome first, since FileSystem works out its paths from HOME. Most then create the
 * folder structure before they look up certificates or open the log, as both live inside it.
 * Failures are compared as FilesystemError values and also through their display text and debug
 * form.
 */
#include "base/filesystem.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "base/debug_form.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::filesystem {
namespace {

// Dots and slashes become underscores, while case and spaces stay. So "a.b" and "a_b" share one
// file, and the six characters of "../../" turn into six underscores.
TEST(FileSystem, NamesCertificateFilesFromHostNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.b.c", "a_b_c_certificate.pem"},
      {"A.b.c", "A_b_c_certificate.pem"},
      {"a.b", "a_b_certificate.pem"},
      {"a_b", "a_b_certificate.pem"},
      {"../../etc/passwd", "______etc_passwd_certificate.pem"},
      {"/abs/path", "_abs_path_certificate.pem"},
      {" spaced ", " spaced _certificate.pem"},
      {"", "_certificate.pem"},
  };
  testing::TempHome home;
  const FileSystem fs;
  for (const auto& [host, file] : cases) {
    auto path = fs.construct_certificate_filepath(host);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, home.controller_directory() / "certificates" / file) << host;
    // A separator left in the name would change the parent, so this shows that none of these hosts
    // leads out of the folder.
    EXPECT_EQ(path->parent_path(), home.controller_directory() / "certificates");
  }
}

TEST(FileSystem, RefusesAHomeThatIsEmptyRelativeOrNotUtf8) {
  testing::TempHome home;
  // The last value holds the single byte E9, which is not UTF-8 on its own; the reason shows
  // U+FFFD in its place.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "HOME is empty"},
      {"relative/home", "HOME is a relative path: relative/home"},
      {".", "HOME is a relative path: ."},
      {"/home/caf\xE9", "HOME is not valid UTF-8: /home/caf\uFFFD"},
  };
  for (const auto& [value, reason] : cases) {
    const testing::ScopedEnvironmentVariable bad_home("HOME", value);
    const auto made = FileSystem().ensure_controller_directory_structure_exists();
    ASSERT_FALSE(made.has_value()) << value;
    EXPECT_EQ(made.error(), FilesystemError::home_directory_error(reason));
    EXPECT_EQ(made.error().display(), "Couldn't get home directory: " + reason);
    // A lookup must fail with the same error, not answer that no certificate is there.
    EXPECT_EQ(FileSystem().get_certificate_filepath("a.b").error(), made.error());
  }
  // With an empty or relative HOME the folder would have landed in the working directory.
  EXPECT_FALSE(std::filesystem::exists(".tarnwell"));
}

TEST(FileSystem, MakesItsFoldersPrivateWhateverTheUmask) {
  testing::TempHome home;
  // Under 022 the usual creation modes 0777 and 0666 would come out as 0755 and 0644, so 0700 and
  // 0600 below must have been asked for.
  const mode_t earlier = ::umask(022);
  const auto made = FileSystem().ensure_controller_directory_structure_exists();
  const auto log = FileSystem().get_log_file();
  ::umask(earlier);
  // The assertions wait until the umask is restored, as a failing ASSERT leaves the test at once
  // and later tests would inherit 022.
  ASSERT_TRUE(made.has_value());
  ASSERT_TRUE(log.has_value());
  const auto mode = [](const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Keeps the set-id and sticky bits along with the permissions, so a stray one fails the
    // comparison.
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode(home.controller_directory()), 0700u);
  EXPECT_EQ(mode(home.controller_directory() / "certificates"), 0700u);
  EXPECT_EQ(mode(home.controller_directory() / "logs.txt"), 0600u);
}

TEST(FileSystem, FindsWhateverStandsAtTheCertificatePath) {
  testing::TempHome home;
  const FileSystem fs;
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists().has_value());
  // The second call meets folders that exist and must succeed too.
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists().has_value());
  const auto certs = home.controller_directory() / "certificates";

  EXPECT_EQ(fs.get_certificate_filepath("missing").value(), std::nullopt);
  std::ofstream(certs / "file_certificate.pem") << "pem";
  EXPECT_EQ(fs.get_certificate_filepath("file").value(), certs / "file_certificate.pem");
  std::filesystem::create_directory(certs / "folder_certificate.pem");
  EXPECT_EQ(fs.get_certificate_filepath("folder").value(), certs / "folder_certificate.pem");
  // The link is there but its target is not, and the lookup follows links, so this counts as
  // absent.
  std::filesystem::create_symlink(certs / "nowhere", certs / "dangling_certificate.pem");
  EXPECT_EQ(fs.get_certificate_filepath("dangling").value(), std::nullopt);
  // The length 6 keeps the NUL and the "x". A host cut at the NUL would wrongly find
  // file_certificate.pem from above.
  EXPECT_EQ(fs.get_certificate_filepath(std::string("file\0x", 6)).value(), std::nullopt);
}

TEST(FileSystem, ReportsAHomeThatIsAFile) {
  testing::TempHome home;
  // Nothing can be created below a regular file, so the system answers ENOTDIR, number 20.
  std::ofstream(home.path() / "plain") << "x";
  ::setenv("HOME", (home.path() / "plain").c_str(), 1);
  auto made = FileSystem().ensure_controller_directory_structure_exists();
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind(), FilesystemError::Kind::IoError);
  const auto path = home.path() / "plain";
  EXPECT_TRUE(
      debug_form::debug(made.error())
          .starts_with("IoError(\"" + path.string() + "\", Os { code: 20, kind: NotADirectory"))
      << debug_form::debug(made.error());
  EXPECT_EQ(made.error().display(),
            "IO error: " + path.string() + ": Not a directory (os error 20)");
}

TEST(FileSystem, AppendsToTheLogFile) {
  testing::TempHome home;
  const FileSystem fs;
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists().has_value());
  // The result of write_all is true on failure. Each call opens the log anew, so an open that
  // truncated would leave just "two".
  ASSERT_FALSE(fs.get_log_file().value().write_all("one\n"));
  ASSERT_FALSE(fs.get_log_file().value().write_all("two\n"));
  EXPECT_EQ(testing::read_file(home.controller_directory() / "logs.txt"), "one\ntwo\n");
}

// A pipe without a reader, one with a reader that would take the log, and a folder: each is
// refused at once, by name, and left as it was.
TEST(FileSystem, TheLogFileMustBeARegularFile) {
  testing::TempHome home;
  const FileSystem fs;
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists().has_value());
  const auto log = home.controller_directory() / "logs.txt";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  const auto refused = FilesystemError::not_a_regular_file(log, "a named pipe");
  EXPECT_EQ(fs.get_log_file().error(), refused);
  {
    // O_NONBLOCK lets the reading end open without a writer. With this reader in place an open for
    // writing could succeed, so the refusal has to come from the file's type.
    const File reader(::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ(fs.get_log_file().error(), refused);
  }
  EXPECT_EQ(refused.display(), log.string() + " is a named pipe, not a regular file");
  EXPECT_EQ(debug_form::debug(refused),
            "NotARegularFile(\"" + log.string() + "\", \"a named pipe\")");

  // The pipe has to go first, as a folder can't be created where another file stands.
  std::filesystem::remove(log);
  std::filesystem::create_directory(log);
  EXPECT_EQ(fs.get_log_file().error(), FilesystemError::not_a_regular_file(log, "a folder"));
  EXPECT_TRUE(std::filesystem::is_directory(log));
}

TEST(FilesystemError, HasDisplayTextAndDebugForm) {
  const auto home = FilesystemError::home_directory_error();
  EXPECT_EQ(home.display(), "Couldn't get home directory");
  EXPECT_EQ(debug_form::debug(home), "HomeDirectoryError");
  // This error does not stem from a system error, so there is no cause to hand on.
  EXPECT_EQ(home.cause(), std::nullopt);
  EXPECT_EQ(debug_form::debug(FilesystemError::home_directory_error("HOME is empty")),
            "HomeDirectoryError(\"HOME is empty\")");
}

}  // namespace
}  // namespace tarnwell::filesystem
