#include "base/filesystem.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "base/debug_form.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::filesystem {
namespace {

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
    EXPECT_EQ(path->parent_path(), home.controller_directory() / "certificates");
  }
}

TEST(FileSystem, EmptyHomeMeansTheWorkingDirectory) {
  testing::TempHome home;
  ::setenv("HOME", "", 1);
  EXPECT_EQ(FileSystem().get_controller_directory().value(), std::filesystem::path(".tarnwell"));
}

TEST(FileSystem, FindsWhateverStandsAtTheCertificatePath) {
  testing::TempHome home;
  const FileSystem fs;
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists().has_value());
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists().has_value());
  const auto certs = home.controller_directory() / "certificates";

  EXPECT_EQ(fs.get_certificate_filepath("missing").value(), std::nullopt);
  std::ofstream(certs / "file_certificate.pem") << "pem";
  EXPECT_EQ(fs.get_certificate_filepath("file").value(), certs / "file_certificate.pem");
  std::filesystem::create_directory(certs / "folder_certificate.pem");
  EXPECT_EQ(fs.get_certificate_filepath("folder").value(), certs / "folder_certificate.pem");
  std::filesystem::create_symlink(certs / "nowhere", certs / "dangling_certificate.pem");
  EXPECT_EQ(fs.get_certificate_filepath("dangling").value(), std::nullopt);
  EXPECT_EQ(fs.get_certificate_filepath(std::string("file\0x", 6)).value(), std::nullopt);
}

TEST(FileSystem, ReportsAHomeThatIsAFile) {
  testing::TempHome home;
  std::ofstream(home.path() / "plain") << "x";
  ::setenv("HOME", (home.path() / "plain").c_str(), 1);
  auto made = FileSystem().ensure_controller_directory_structure_exists();
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind(), FilesystemError::Kind::IoError);
  EXPECT_TRUE(
      debug_form::debug(made.error()).starts_with("IoError(Os { code: 20, kind: NotADirectory"))
      << debug_form::debug(made.error());
  EXPECT_EQ(made.error().display(), "IO error: Not a directory (os error 20)");
}

TEST(FileSystem, AppendsToTheLogFile) {
  testing::TempHome home;
  const FileSystem fs;
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists().has_value());
  ASSERT_FALSE(fs.get_log_file().value().write_all("one\n"));
  ASSERT_FALSE(fs.get_log_file().value().write_all("two\n"));
  EXPECT_EQ(testing::read_file(home.controller_directory() / "logs.txt"), "one\ntwo\n");
}

TEST(FilesystemError, HasDisplayTextAndDebugForm) {
  const auto home = FilesystemError::home_directory_error();
  EXPECT_EQ(home.display(), "Couldn't get home directory");
  EXPECT_EQ(debug_form::debug(home), "HomeDirectoryError");
  EXPECT_EQ(home.cause(), std::nullopt);
}

}  // namespace
}  // namespace tarnwell::filesystem
