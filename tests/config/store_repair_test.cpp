#include "config/store_repair.hpp"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "support/store_files.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::config {
namespace {

using namespace std::chrono;

const system_clock::time_point kNow = sys_days{2026y / 1 / 2} + 3h + 4min + 5s;

struct RepairCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> damage;
  bool all_kept;  // every configuration is still there, else only some
};
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class RepairStore : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairStore, CopiesTheStoreAsideAndKeepsWhatCanBeRead) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::save_tools_across_a_restart(folder, 20);
  GetParam().damage(folder);
  const auto damaged = testing::folder_listing(folder);

  auto repaired = repair_store({folder}, kNow);
  ASSERT_TRUE(repaired.has_value()) << repaired.error().message;
  EXPECT_EQ(repaired->copy, home.path() / "store.damaged-20260102T030405Z");
  EXPECT_EQ(testing::folder_listing(repaired->copy), damaged);
  const auto stored = testing::stored_tools(folder);
  EXPECT_EQ(repaired->configurations, stored.configured.size());
  EXPECT_EQ(repaired->tool_lists, 1u);
  EXPECT_EQ(repaired->unreadable, 0u);
  if (GetParam().all_kept) {
    EXPECT_EQ(stored.configured.size(), 20u);
  } else {
    // The table's half survives whatever happened to the log.
    EXPECT_GE(stored.configured.size(), 10u);
  }

  // A second repair within the same second keeps the first copy.
  auto again = repair_store({folder}, kNow);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(again->copy, home.path() / "store.damaged-20260102T030405Z-2");
  EXPECT_EQ(testing::folder_listing(repaired->copy), damaged);
}

INSTANTIATE_TEST_SUITE_P(Damage, RepairStore,
                         ::testing::Values(RepairCase{"CurrentRemoved",
                                                      [](const std::filesystem::path& f) {
                                                        std::filesystem::remove(f / "CURRENT");
                                                      },
                                                      true},
                                           RepairCase{
                                               "SixteenBytesOfTheLogFlipped",
                                               [](const std::filesystem::path& f) {
                                                 const auto log = testing::write_ahead_log(f);
                                                 testing::flip_bytes(
                                                     log, std::filesystem::file_size(log) / 2, 16);
                                               },
                                               false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RepairStoreRefuses, WhileTheStoreIsOpenAndTouchesNothing) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::save_tools(folder, 0, 3);
  auto held = open_store(folder);
  ASSERT_TRUE(held.has_value());
  auto repaired = repair_store({folder}, kNow);
  ASSERT_FALSE(repaired.has_value());
  EXPECT_EQ(repaired.error().kind, StoreRepairError::Kind::Held);
  EXPECT_NE(repaired.error().message.find("lock"), std::string::npos) << repaired.error().message;
  EXPECT_FALSE(std::filesystem::exists(home.path() / "store.damaged-20260102T030405Z"));
}

// Not another instance: the lock cannot be taken at all (here its file is a folder).
TEST(RepairStoreRefuses, AStoreWhoseLockCannotBeOpenedWithoutCallingItHeld) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::save_tools(folder, 0, 3);
  std::filesystem::remove(folder / "LOCK");
  std::filesystem::create_directory(folder / "LOCK");
  auto repaired = repair_store({folder}, kNow);
  ASSERT_FALSE(repaired.has_value());
  EXPECT_EQ(repaired.error().kind, StoreRepairError::Kind::Lock) << repaired.error().message;
  EXPECT_FALSE(std::filesystem::exists(home.path() / "store.damaged-20260102T030405Z"));
}

// A copy that cannot be made (here a file of a kind that cannot be copied; a full disk alike)
// leaves no half copy and no repaired store behind.
TEST(RepairStoreRefuses, WhenTheCopyFailsAndLeavesTheStoreAsItWas) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::save_tools(folder, 0, 3);
  std::filesystem::remove(folder / "CURRENT");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  const auto before = testing::folder_listing(folder);
  auto repaired = repair_store({folder}, kNow);
  ASSERT_FALSE(repaired.has_value());
  EXPECT_EQ(repaired.error().kind, StoreRepairError::Kind::Copy) << repaired.error().message;
  EXPECT_EQ(repaired.error().copy, home.path() / "store.damaged-20260102T030405Z");
  EXPECT_FALSE(std::filesystem::exists(repaired.error().copy));
  EXPECT_EQ(testing::folder_listing(folder), before);
}

TEST(RepairStoreRefuses, AMissingStore) {
  testing::TempHome home;
  auto repaired = repair_store({home.path() / "store"}, kNow);
  ASSERT_FALSE(repaired.has_value());
  EXPECT_EQ(repaired.error().kind, StoreRepairError::Kind::Missing);
  EXPECT_FALSE(std::filesystem::exists(home.path() / "store"));
}

}  // namespace
}  // namespace tarnwell::config
