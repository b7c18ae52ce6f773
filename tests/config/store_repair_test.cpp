/*
 * Runs repair_store on damaged, sound, locked, uncopyable and missing stores and checks both its
 * answer and what is left on disk. The tests compare folder listings taken before and after a
 * repair, and read the stored tools back to count what survived. A fixed time is passed in as the
 * clock, so the name of the copy set aside is known beforehand. The interrupted repairs run in a
 * child process that kills itself at a chosen step, after which the parent inspects the folder and
 * runs the repair again.
 */
#include "config/store_repair.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "support/store_files.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::config {
namespace {

using namespace std::chrono;

// 2 January 2026, 03:04:05 UTC, which the name of the copy carries as 20260102T030405Z.
const system_clock::time_point kNow = sys_days{2026y / 1 / 2} + 3h + 4min + 5s;

// One kind of damage: `damage` gets the store's folder and changes its files, and `all_kept` sets
// how much the repair has to bring back.
struct RepairCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> damage;
  bool all_kept;  // every configuration is still there, else only some
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class RepairStore : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairStore, CopiesTheStoreAsideAndKeepsWhatCanBeRead) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::save_tools_across_a_restart(folder, 20);
  GetParam().damage(folder);
  // Listed after the damage and before the repair, because the copy has to match the damaged store
  // and not the sound one.
  const auto damaged = testing::folder_listing(folder);

  auto repaired = repair_store({folder}, kNow);
  ASSERT_TRUE(repaired.has_value()) << repaired.error().message;
  EXPECT_EQ(repaired->copy, home.path() / "store.damaged-20260102T030405Z");
  EXPECT_EQ(testing::folder_listing(repaired->copy), damaged);
  const auto stored = testing::stored_tools(folder);
  // The reported count is checked against a separate reading of the repaired store, so it has to
  // be what is really there and not only what the repair believes it kept.
  EXPECT_EQ(repaired->configurations, stored.configured.size());
  EXPECT_EQ(repaired->tool_lists, 1u);
  EXPECT_EQ(repaired->unreadable, 0u);
  if (GetParam().all_kept) {
    EXPECT_EQ(stored.configured.size(), 20u);
  } else {
    // The table's half survives whatever happened to the log.
    EXPECT_GE(stored.configured.size(), 10u);
  }

  // Damage was found, so the store was not sound, and no earlier run had left anything to resume.
  EXPECT_FALSE(repaired->sound);
  EXPECT_FALSE(repaired->resumed);
  // Nothing of the run is left beside the store but the untouched copy.
  std::set<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    beside.insert(entry.path().filename().string());
  }
  // Comparing the whole set of names also catches a leftover working copy or partial copy.
  EXPECT_EQ(beside, (std::set<std::string>{"store", "store.damaged-20260102T030405Z"}));
}

// A sound store, or one just repaired, is left as it is, and nothing is copied.
TEST(RepairStore, FindsASoundStoreSoundAndChangesNothing) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::save_tools_across_a_restart(folder, 20);
  const auto before = testing::folder_listing(folder);
  auto checked = repair_store({folder}, kNow);
  ASSERT_TRUE(checked.has_value()) << checked.error().message;
  EXPECT_TRUE(checked->sound);
  // An empty path is how the result says that no copy was made.
  EXPECT_EQ(checked->copy, std::filesystem::path());
  EXPECT_EQ(testing::folder_listing(folder), before);
  std::size_t beside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    ++beside;
    EXPECT_EQ(entry.path().filename(), "store");
  }
  EXPECT_EQ(beside, 1u);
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
                                                 // The flipped bytes start at the middle of the log,
                                                 // for example at offset 2000 of a 4000-byte file.
                                                 // Records there may be lost, so this case accepts 10
                                                 // or more of the 20 tools.
                                                 const auto log = testing::write_ahead_log(f);
                                                 testing::flip_bytes(
                                                     log, std::filesystem::file_size(log) / 2, 16);
                                               },
                                               false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names directly inside `folder`, without descending into subfolders. The set makes comparisons
// independent of directory order.
std::set<std::string> beside(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class InterruptedRepair : public ::testing::TestWithParam<RepairStep> {};

// Gives each parameterized test a readable suffix. The names are looked up by the step's numeric
// value, so kNames has to follow the order of RepairStep and grow with it.
std::string step_name(const ::testing::TestParamInfo<RepairStep>& info) {
  constexpr const char* kNames[] = {"CopyingStore", "CheckingCopy", "CopyingWorkingCopy",
                                    "Repairing",    "ReadingBack",  "Replacing",
                                    "CleaningUp"};
  return kNames[static_cast<int>(info.param)];
}

// Killed as it starts each step: what is there is the store as it was or the repaired one, a copy
// under its final name is whole, and a second run finishes the repair from the untouched copy.
TEST_P(InterruptedRepair, LosesNothingAndTheNextRunCompletesIt) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::save_tools_across_a_restart(folder, 20);
  // The only damage is the missing CURRENT file, from which all 20 tools can be recovered, so the
  // checks below can ask for exactly 20.
  std::filesystem::remove(folder / "CURRENT");
  const auto damaged = testing::folder_listing(folder);

  // The repair runs in a process of its own because SIGKILL would otherwise end the test runner.
  // The child reaches _exit(127) only if execl failed.
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(REPAIR_KILL_CHILD, REPAIR_KILL_CHILD, folder.c_str(),
            std::to_string(static_cast<int>(GetParam())).c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Proves that the repair reached the chosen step. A child that finished the repair, or never
  // started it, exits with a code instead of a signal.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  for (const auto& name : beside(home.path())) {
    // A name ending in .partial marks a copy that may be incomplete, so only copies under a final
    // name have to match the damaged store.
    if (name.starts_with("store.damaged-") && !name.ends_with(".partial")) {
      EXPECT_EQ(testing::folder_listing(home.path() / name), damaged) << name;
    }
  }
  const bool untouched = testing::folder_listing(folder) == damaged;
  // The kill comes before the step does its work, so even at Replacing the store still has to be
  // the damaged one. Only a kill at CleaningUp may find the repaired store in place, and then with
  // all 20 tools.
  if (!untouched) {
    EXPECT_EQ(GetParam(), RepairStep::CleaningUp) << "the store changed before it was replaced";
    EXPECT_EQ(testing::stored_tools(folder).configured.size(), 20u);
  }

  auto rerun = repair_store({folder}, kNow);
  ASSERT_TRUE(rerun.has_value()) << rerun.error().message;
  // A run killed at CopyingStore has left no copy to go on from, so the next run starts afresh.
  // After a kill at a later step it has to resume.
  EXPECT_EQ(rerun->resumed, GetParam() != RepairStep::CopyingStore);
  EXPECT_EQ(rerun->configurations, 20u);
  EXPECT_EQ(testing::folder_listing(rerun->copy), damaged);
  const auto stored = testing::stored_tools(folder);
  EXPECT_EQ(stored.configured.size(), 20u);
  EXPECT_EQ(stored.listed, stored.configured);
  // A single copy is left: the second run used the first run's copy and cleaned up any working
  // files.
  EXPECT_EQ(beside(home.path()), (std::set<std::string>{"store", rerun->copy.filename().string()}));
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptedRepair,
                         ::testing::Values(RepairStep::CopyingStore, RepairStep::CheckingCopy,
                                           RepairStep::CopyingWorkingCopy, RepairStep::Repairing,
                                           RepairStep::ReadingBack, RepairStep::Replacing,
                                           RepairStep::CleaningUp),
                         step_name);

TEST(RepairStoreRefuses, WhileTheStoreIsOpenAndTouchesNothing) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::save_tools(folder, 0, 3);
  // Stays in scope to the end of the test, which keeps the store open while the repair tries to
  // take it.
  auto held = open_store(folder);
  ASSERT_TRUE(held.has_value());
  auto repaired = repair_store({folder}, kNow);
  ASSERT_FALSE(repaired.has_value());
  EXPECT_EQ(repaired.error().kind, StoreRepairError::Kind::Held);
  EXPECT_NE(repaired.error().message.find("lock"), std::string::npos) << repaired.error().message;
  // The name a copy would have had at kNow, so its absence shows that the refusal came before any
  // copying.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "store.damaged-20260102T030405Z"));
}

// Not another instance: the lock cannot be taken at all (here its file is a folder).
TEST(RepairStoreRefuses, AStoreWhoseLockCannotBeOpenedWithoutCallingItHeld) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::save_tools(folder, 0, 3);
  std::filesystem::remove(folder / "LOCK");
  // A folder in place of the lock file makes opening it fail although no one holds the store,
  // which has to be reported as Lock and not as Held.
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
  // Without this damage the store would be found sound and the repair would return before it tried
  // to copy anything.
  std::filesystem::remove(folder / "CURRENT");
  // A named pipe has no contents to copy as a regular file does, which makes the copy step fail.
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  const auto before = testing::folder_listing(folder);
  auto repaired = repair_store({folder}, kNow);
  ASSERT_FALSE(repaired.has_value());
  EXPECT_EQ(repaired.error().kind, StoreRepairError::Kind::Copy) << repaired.error().message;
  // The error names the copy that was attempted, although nothing is left at that path.
  EXPECT_EQ(repaired.error().copy, home.path() / "store.damaged-20260102T030405Z");
  EXPECT_FALSE(std::filesystem::exists(repaired.error().copy));
  EXPECT_EQ(testing::folder_listing(folder), before);
}

TEST(RepairStoreRefuses, AMissingStore) {
  testing::TempHome home;
  auto repaired = repair_store({home.path() / "store"}, kNow);
  ASSERT_FALSE(repaired.has_value());
  EXPECT_EQ(repaired.error().kind, StoreRepairError::Kind::Missing);
  // The refused repair must not create the folder it was asked to repair.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "store"));
}

}  // namespace
}  // namespace tarnwell::config
