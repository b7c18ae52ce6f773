/*
 * Checks that narrow_modes strips group and other permissions throughout a folder tree, reports
 * exactly the paths it changed and does not follow links. The test builds a tree with chosen
 * modes, narrows it, and compares both the modes on disk and the report with the table.
 */
#include "base/private_modes.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace tarnwell::filesystem {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a link would show its own mode, not its target's.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The mode is set after creation, as the umask would take bits from a mode given at creation.
void make(const fs::path& path, mode_t mode, bool folder = false) {
  if (folder) {
    fs::create_directory(path);
  } else {
    std::ofstream(path) << "x";
  }
  ::chmod(path.c_str(), mode);
}

// What an earlier version left under umask 022, a file of someone's choosing and a link out.
TEST(NarrowModes, TakesEveryOtherUsersPermissionAwayAndNamesWhatItChanged) {
  testing::TempDirectory outside("tarnwell-outside-");
  const fs::path shared = outside.path() / "shared.txt";
  make(shared, 0644);
  testing::TempDirectory top("tarnwell-modes-");
  const fs::path folder = top.path() / ".tarnwell";
  struct Entry {
    fs::path path;
    mode_t before;
    mode_t after;
    bool folder = false;
  };
  // Folders stand before their contents, since the entries are created in this order. The owner's
  // bits stay as they are: 0444 becomes 0400, not 0600. Set-id bits go: 02775 and 04755 both
  // become 0700.
  const std::vector<Entry> entries = {
      {folder, 0755, 0700, true},
      {folder / "logs.txt", 0644, 0600},
      {folder / "store", 02775, 0700, true},
      {folder / "store" / "000005.ldb", 0666, 0600},
      {folder / "store" / "LOCK", 0600, 0600},
      {folder / "store" / "lost", 0750, 0700, true},
      {folder / "store" / "lost" / "000003.log", 0640, 0600},
      {folder / "certificates", 0700, 0700, true},
      {folder / "certificates" / "a_b_certificate.pem", 0604, 0600},
      {folder / "certificates" / "tool", 04755, 0700},
      {folder / "certificates" / "read_only.pem", 0444, 0400},
  };
  for (const auto& entry : entries) make(entry.path, entry.before, entry.folder);
  fs::create_symlink(shared, folder / "certificates" / "link_certificate.pem");

  const auto narrowed = narrow_modes(folder);
  EXPECT_TRUE(narrowed.failures.empty());
  std::vector<fs::path> changed;
  for (const auto& entry : entries) {
    EXPECT_EQ(mode_of(entry.path), entry.after) << entry.path;
    if (entry.before != entry.after) changed.push_back(entry.path);
  }
  // Both lists are sorted, so the order of the walk does not matter.
  std::sort(changed.begin(), changed.end());
  auto reported = narrowed.narrowed;
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, changed);
  // The link in the tree leads here, so a chmod through it would have given 0600.
  EXPECT_EQ(mode_of(shared), 0644u);

  // A second start finds nothing to do.
  EXPECT_TRUE(narrow_modes(folder).narrowed.empty());
  EXPECT_TRUE(narrow_modes(top.path() / "missing").narrowed.empty());
}

}  // namespace
}  // namespace tarnwell::filesystem
