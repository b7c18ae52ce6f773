// A write that fails (a full disk) and a write cut short (a crash) must never cost an answered
// save, nor split one.
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/key_value_controller_repo.hpp"
#include "support/full_disk_env.hpp"
#include "support/log_capture.hpp"
#include "support/store_files.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::config {
namespace {

using testing::FullDiskScope;

std::expected<void, ControllerRepoError> save(KeyValueControllerRepo& repo, int n) {
  return repo.set_interface_configuration({"h", {0xAB}, true}, CryptographicInterface::Cryptoki,
                                          "tool-" + std::to_string(n));
}

class FullDisk : public ::testing::TestWithParam<FullDiskScope> {};

// A failed write leaves a torn record at the end of the store's log; saves appended behind it
// answered success and were dropped by the next open.
TEST_P(FullDisk, NoSaveAnsweredAfterAFailedWriteIsLostOnRestart) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::FullDiskEnv env(GetParam());
  std::set<std::string> answered;
  {
    KeyValueControllerRepo repo(open_checked_store({folder, &env}).value());
    ASSERT_TRUE(save(repo, 0));
    answered.insert("tool-0");
    env.set_full(true);
    for (int n : {1, 2}) {
      auto failed = save(repo, n);
      ASSERT_FALSE(failed);
      EXPECT_NE(failed.error().message().find("No space left on device"), std::string::npos)
          << debug_form::debug(failed.error());
    }
    EXPECT_GT(env.failed_flushes(), 0);
    env.set_full(false);
    for (int n = 3; n < 23; ++n) {
      ASSERT_TRUE(save(repo, n)) << n;
      answered.insert("tool-" + std::to_string(n));
    }
    EXPECT_EQ(repo.get_configured_tools(CryptographicInterface::Cryptoki)->size(), 21u);
  }
  const auto stored = testing::stored_tools(folder);
  EXPECT_EQ(stored.configured, answered);
  EXPECT_EQ(stored.listed, answered);
}

INSTANTIATE_TEST_SUITE_P(Scopes, FullDisk,
                         ::testing::Values(FullDiskScope::WriteAheadLog, FullDiskScope::EveryFile),
                         [](const auto& info) {
                           return info.param == FullDiskScope::WriteAheadLog ? "WriteAheadLog"
                                                                             : "EveryFile";
                         });

// While the store cannot be reopened saves fail and reads answer what was saved before; once the
// disk has room again the next save reopens it.
TEST(FullDisk, SavesFailAndReadsGoOnUntilTheStoreCanBeReopened) {
  testing::LogCapture log;
  testing::TempHome home;
  testing::FullDiskEnv env(FullDiskScope::EveryFile);
  KeyValueControllerRepo repo(open_checked_store({home.path() / "store", &env}).value());
  ASSERT_TRUE(save(repo, 0));
  env.set_full(true);
  ASSERT_FALSE(save(repo, 1));
  EXPECT_EQ(repo.get_configured_tools(CryptographicInterface::Cryptoki).value(),
            std::vector<Tool>{"tool-0"});
  auto again = save(repo, 2);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().reason().find("could not be written: the disk is full. Make room on "
                                        "the disk and apply again."),
            std::string::npos)
      << again.error().reason();
  // One line for the whole outage, not one per retry.
  const std::string line =
      "ERROR tarnwell::controller::controller_repo::key_value_controller_repo] Could not reopen "
      "the configuration store after a failed write; saves fail until it can be, reads answer "
      "what was saved before: IO error: ";
  const std::string text = log.text();
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line)) << text;
  env.set_full(false);
  ASSERT_TRUE(save(repo, 3));
  EXPECT_EQ(repo.get_configured_tools(CryptographicInterface::Cryptoki).value(),
            (std::vector<Tool>{"tool-0", "tool-3"}));
}

// A save that failed is not answered by any read, during the outage or after it.
TEST_P(FullDisk, AFailedSaveIsNeverRead) {
  testing::TempHome home;
  testing::FullDiskEnv env(GetParam());
  KeyValueControllerRepo repo(open_checked_store({home.path() / "store", &env}).value());
  ASSERT_TRUE(save(repo, 0));
  env.set_full(true);
  ASSERT_FALSE(save(repo, 1));
  EXPECT_EQ(repo.get_configured_tools(CryptographicInterface::Cryptoki).value(),
            std::vector<Tool>{"tool-0"});
  env.set_full(false);
  EXPECT_EQ(repo.get_configured_tools(CryptographicInterface::Cryptoki).value(),
            std::vector<Tool>{"tool-0"});
  EXPECT_EQ(repo.get_interface_configuration(CryptographicInterface::Cryptoki, "tool-1").value(),
            std::nullopt);
  ASSERT_TRUE(save(repo, 2));
  EXPECT_EQ(repo.get_configured_tools(CryptographicInterface::Cryptoki).value(),
            (std::vector<Tool>{"tool-0", "tool-2"}));
}

// Saves from several threads while the disk fills and frees again: the reopens swap the handle
// under the callers' feet, and whatever was answered is there after a restart, listed.
TEST(FullDisk, ConcurrentSavesAnsweredWhileTheDiskComesAndGoesAllSurvive) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::FullDiskEnv env(FullDiskScope::EveryFile);
  std::mutex answered_lock;
  std::set<std::string> answered;
  {
    KeyValueControllerRepo repo(open_checked_store({folder, &env}).value());
    std::atomic<bool> saving{true};
    std::jthread disk([&] {
      for (bool full = true; saving; full = !full) {
        env.set_full(full);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      env.set_full(false);
    });
    {
      std::vector<std::jthread> savers;
      for (int t = 0; t < 8; ++t) {
        savers.emplace_back([&, t] {
          for (int n = t * 100; n < t * 100 + 40; ++n) {
            if (save(repo, n)) {
              std::lock_guard guard(answered_lock);
              answered.insert("tool-" + std::to_string(n));
            }
            (void)repo.get_configured_tools(CryptographicInterface::Cryptoki);
          }
        });
      }
    }
    saving = false;
  }
  EXPECT_GT(env.failed_flushes(), 0);
  EXPECT_GT(answered.size(), 0u);
  const auto stored = testing::stored_tools(folder);
  EXPECT_TRUE(std::ranges::includes(stored.configured, answered));
  EXPECT_EQ(stored.configured, stored.listed);
}

// A crash part-way through the log's last record: the save is there whole or not at all.
TEST(CutLog, LeavesEachSaveWholeOrAbsent) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  std::uintmax_t first_save_ends = 0;
  {
    KeyValueControllerRepo repo(open_checked_store({folder}).value());
    ASSERT_TRUE(save(repo, 0));
    first_save_ends = std::filesystem::file_size(testing::write_ahead_log(folder));
    ASSERT_TRUE(save(repo, 1));
  }
  const auto log_name = testing::write_ahead_log(folder).filename();
  const auto log_size = std::filesystem::file_size(folder / log_name);
  std::set<std::set<std::string>> outcomes;
  for (auto cut = first_save_ends; cut < log_size; ++cut) {
    const auto copy = home.path() / ("cut-" + std::to_string(cut));
    std::filesystem::copy(folder, copy);
    std::filesystem::resize_file(copy / log_name, cut);
    const auto stored = testing::stored_tools(copy);
    EXPECT_EQ(stored.configured, stored.listed) << "log cut at byte " << cut;
    outcomes.insert(stored.configured);
  }
  EXPECT_EQ(outcomes, (std::set<std::set<std::string>>{{"tool-0"}}));
}

}  // namespace
}  // namespace tarnwell::config
