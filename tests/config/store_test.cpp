/*
 * Opens stores in temporary homes and checks which folders become a new store, which are refused
 * as damaged and which are refused for another reason. Two parameterized suites run one test body
 * over named cases, each carrying a function that shapes the folder before the open. Damage is
 * made after the saves and before the open, and surfaces either in open_checked_store or, for a
 * bad table record, in KeyValueControllerRepo::open on the store it returned.
 */
#include "config/store.hpp"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "config/key_value_controller_repo.hpp"
#include "support/store_files.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::config {
namespace {

using testing::folder_listing;
using testing::save_tools_across_a_restart;
using testing::stored_tools;
using testing::write_ahead_log;

struct FreshCase {
  // Ends the generated test's name, so it must be unique in the suite and hold no spaces or
  // dashes.
  const char* name;
  // Gets the path of a folder that does not exist yet; a case that needs the folder creates it.
  std::function<void(const std::filesystem::path&)> prepare;
};
// GoogleTest finds this by argument type; without it a failure would show the struct as raw bytes.
void PrintTo(const FreshCase& c, std::ostream* os) { *os << c.name; }

class OpenStoreCreates : public ::testing::TestWithParam<FreshCase> {};

TEST_P(OpenStoreCreates, ANewStoreWhereNoStoreFilesAre) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  GetParam().prepare(folder);
  ASSERT_TRUE(open_checked_store({folder}).has_value());
  EXPECT_TRUE(std::filesystem::exists(folder / "CURRENT"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OpenStoreCreates,
    ::testing::Values(FreshCase{"Missing", [](const std::filesystem::path&) {}},
                      FreshCase{"Empty",
                                [](const std::filesystem::path& f) {
                                  std::filesystem::create_directory(f);
                                }},
                      // A first start that ended between taking the lock and writing CURRENT.
                      FreshCase{"OnlyLockAndTextLog",
                                [](const std::filesystem::path& f) {
                                  std::filesystem::create_directory(f);
                                  std::ofstream(f / "LOCK");
                                  std::ofstream(f / "LOG") << "started\n";
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamageCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> damage;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class OpenStoreRefuses : public ::testing::TestWithParam<DamageCase> {};

// Half of the saves sit in a table file, the other half in the write-ahead log.
TEST_P(OpenStoreRefuses, ADamagedStoreAndLeavesItsFilesAsTheyAre) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  // Enough saves that the folder has both a table file and a log with records, which the cases
  // below need.
  save_tools_across_a_restart(folder, 20);
  GetParam().damage(folder);
  // Taken after the damage, so a difference at the end can only come from the opens.
  const auto before = folder_listing(folder);
  // The second attempt shows that the first neither repaired the folder nor turned its refusal
  // into another kind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto opened = open_checked_store({folder});
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().damaged) << opened.error().message;
  }
  EXPECT_EQ(folder_listing(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, OpenStoreRefuses,
    ::testing::Values(
        DamageCase{"CurrentRemoved",
                   [](const std::filesystem::path& f) { std::filesystem::remove(f / "CURRENT"); }},
        DamageCase{"SixteenBytesOfTheLogFlipped",
                   [](const std::filesystem::path& f) {
                     const auto log = write_ahead_log(f);
                     // Records follow the flipped bytes: in a log of 1000 bytes these are 500 to
                     // 515. Damage at the very end could pass for a save cut short by a crash,
                     // which an open accepts.
                     testing::flip_bytes(log, std::filesystem::file_size(log) / 2, 16);
                   }},
        DamageCase{"TableFileRemoved",
                   [](const std::filesystem::path& f) {
                     for (const auto& entry : std::filesystem::directory_iterator(f)) {
                       if (entry.path().extension() == ".ldb") std::filesystem::remove(entry);
                     }
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A table's record block is read only when asked for; the repository reads all of them at open,
// checked, so that damage stops start-up instead of failing later calls one by one.
TEST(OpenRepository, RefusesATableWhoseRecordFailsItsCheckAsDamage) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  save_tools_across_a_restart(folder, 20);
  // Byte 10 lies in the record block at the start of the table, so the open below still succeeds.
  testing::flip_bytes(testing::table_file(folder), 10, 1);
  auto store = open_checked_store({folder});
  ASSERT_TRUE(store.has_value()) << store.error().message;
  auto repo = KeyValueControllerRepo::open(std::move(*store));
  ASSERT_FALSE(repo.has_value());
  EXPECT_TRUE(repo.error().damaged) << repo.error().message;
  EXPECT_NE(repo.error().message.find("Corruption"), std::string::npos) << repo.error().message;
}

TEST(OpenStore, RefusesASecondHandleWithoutCallingTheStoreDamaged) {
  testing::TempHome home;
  // Has to stay alive to the end of the test, since it holds the lock that the later opens run
  // into.
  auto first = open_checked_store({home.path() / "store"});
  ASSERT_TRUE(first.has_value());
  auto second = open_checked_store({home.path() / "store"});
  ASSERT_FALSE(second.has_value());
  // A store in use is intact, so the flag must stay off although the open failed.
  EXPECT_FALSE(second.error().damaged);
  EXPECT_NE(second.error().message.find("lock"), std::string::npos) << second.error().message;
  EXPECT_EQ(open_store(home.path() / "store").error(), second.error().message);
}

}  // namespace
}  // namespace tarnwell::config
