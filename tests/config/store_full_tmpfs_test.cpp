// A real full disk: a 2 MB tmpfs in a mount namespace of a child of its own, so the mount ends
// with the child. Needs root (or the right to make mount namespaces); skipped without it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/key_value_controller_repo.hpp"
#include "support/store_files.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::config {
namespace {

constexpr int kCannotMount = 77;

bool save(KeyValueControllerRepo& repo, int n) {
  return repo
      .set_interface_configuration({"h", {0xAB}, true}, CryptographicInterface::Cryptoki,
                                   "tool-" + std::to_string(n))
      .has_value();
}

// Writes until the file system has no room left.
void fill(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::vector<char> block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

// In the child: saves until one fails for want of room, frees the room, saves 20 more, and
// writes what a fresh open then holds to `report`.
int fill_the_disk_and_save(const std::filesystem::path& mount,
                           const std::filesystem::path& report) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=2m") != 0) {
    return kCannotMount;
  }
  const auto folder = mount / "store";
  std::set<std::string> answered;
  int failed = 0;
  {
    auto store = open_store(folder);
    if (!store) return 1;
    KeyValueControllerRepo repo(std::move(*store));
    int n = 0;
    if (!save(repo, n)) return 2;
    answered.insert("tool-0");
    fill(mount / "filler");
    // The log's last page may still have room for a few saves.
    for (++n; n < 2000 && failed == 0; ++n) {
      if (save(repo, n)) {
        answered.insert("tool-" + std::to_string(n));
      } else {
        ++failed;
      }
    }
    std::filesystem::remove(mount / "filler");
    for (int more = 0; more < 20; ++more, ++n) {
      if (!save(repo, n)) return 3;
      answered.insert("tool-" + std::to_string(n));
    }
  }
  const auto stored = testing::stored_tools(folder);
  std::size_t lost = 0, unlisted = 0;
  for (const auto& tool : answered) {
    lost += stored.configured.contains(tool) ? 0 : 1;
    unlisted += stored.listed.contains(tool) ? 0 : 1;
  }
  std::ofstream(report) << fmt::format("answered {}, failed {}, lost {}, unlisted {}",
                                       answered.size(), failed, lost, unlisted);
  return 0;
}

TEST(FullTmpfs, NoAnsweredSaveIsLostAfterTheDiskWasFull) {
  const testing::TempDirectory mount("tarnwell-tmpfs-");
  const testing::TempDirectory out("tarnwell-report-");
  const auto report = out.path() / "report";
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      ::_exit(fill_the_disk_and_save(mount.path(), report));
    } catch (const std::exception& e) {
      std::ofstream(report) << e.what();
      ::_exit(5);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotMount) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string text = testing::read_file(report);
  ASSERT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_TRUE(text.ends_with(", failed 1, lost 0, unlisted 0")) << text;
  std::cout << text << "\n";
}

}  // namespace
}  // namespace tarnwell::config
