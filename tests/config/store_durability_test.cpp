// What a save's answer promises: the save is on the disk, a reader never sees a save before its
// write succeeded, and a store that can no longer be written still answers reads.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "config/key_value_controller_repo.hpp"
#include "support/recording_env.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::config {
namespace {

// The two values differ in all three fields, so an equality check tells which save a read answered
// from.
const InternalInterfaceConfiguration kFirst{"first.example", {0x01}, true};
const InternalInterfaceConfiguration kSecond{"second.example", {0x02}, false};
constexpr auto kCryptoki = CryptographicInterface::Cryptoki;

// A write to try on a repo, with the name that failure messages print to tell which one went
// wrong.
struct Operation {
  const char* name;
  std::function<std::expected<void, ControllerRepoError>(KeyValueControllerRepo&)> run;
};

// The store writes through the recording env, which counts the bytes appended to and synced from a
// log. Comparing both counts right after an operation returns shows whether its answer came before
// its sync.
TEST(DurableSaves, EveryAnsweredSaveAndRemovalIsSyncedToTheDiskFirst) {
  testing::TempHome home;
  testing::RecordingEnv env;
  // The repo is declared after env and home, so it is destroyed first and never outlives the env
  // it writes through.
  KeyValueControllerRepo repo(open_checked_store({home.path() / "store", &env}).value());
  const Operation operations[] = {
      {"save of a new tool",
       [](auto& r) { return r.set_interface_configuration(kFirst, kCryptoki, "a"); }},
      {"save replacing it",
       [](auto& r) { return r.set_interface_configuration(kSecond, kCryptoki, "a"); }},
      {"save of the Any entry",
       [](auto& r) { return r.set_interface_configuration(kFirst, kCryptoki, std::nullopt); }},
      {"removal", [](auto& r) { return r.remove_interface_configuration(kCryptoki, "a"); }},
      {"removal of an unlisted tool",
       [](auto& r) { return r.remove_interface_configuration(kCryptoki, "never-saved"); }},
  };
  // Holds the log's appended count after the previous operation. Each operation has to raise it,
  // even the removal of a tool that was never saved.
  std::uint64_t before = 0;
  for (const Operation& operation : operations) {
    ASSERT_TRUE(operation.run(repo)) << operation.name;
    const auto log = env.written().at(env.current_log());
    EXPECT_GT(log.appended, before) << operation.name << " wrote nothing to the log";
    // Equal counts mean that no appended byte was still waiting for a sync when the operation
    // answered.
    EXPECT_EQ(log.synced, log.appended) << operation.name << " was answered before its sync";
    before = log.appended;
  }
}

// While a save's write is under way, and after it failed, readers answer what was there before.
TEST(DurableSaves, ASaveIsNotReadBeforeItsWriteSucceeded) {
  testing::TempHome home;
  testing::RecordingEnv env;
  KeyValueControllerRepo repo(open_checked_store({home.path() / "store", &env}).value());
  ASSERT_TRUE(repo.set_interface_configuration(kFirst, kCryptoki, "a"));

  // Set only after the first save has been answered, so the sync that is held belongs to the
  // writer's first save and not to this one.
  env.hold_next_log_sync();
  // Declared before the writer thread so that they outlive it; they are read only after the join.
  // A default std::expected<void, E> holds success, so a false `replaced` can only come from the
  // save itself.
  std::expected<void, ControllerRepoError> replaced, added;
  std::jthread writer([&] {
    replaced = repo.set_interface_configuration(kSecond, kCryptoki, "a");
    added = repo.set_interface_configuration(kSecond, kCryptoki, "b");
  });
  // FAIL returns from the test, and the jthread's destructor then joins the writer. The sync is
  // released first, since a writer still held there would block that join.
  if (!env.await_held_sync()) {
    env.release_sync();
    FAIL() << "the save's write never synced the log";
  }
  // The reader runs on a thread of its own, as the controller API's workers do.
  std::jthread([&] {
    // The replacing save is stuck in its sync here, so the reads have to give the old value and
    // list only "a". The join below ends them before the sync is released.
    EXPECT_EQ(repo.get_interface_configuration(kCryptoki, "a").value(), kFirst);
    EXPECT_EQ(repo.get_configured_tools(kCryptoki).value(), std::vector<Tool>{"a"});
  }).join();
  env.release_sync();
  writer.join();
  // The held save has to come back as an error and the next one on the same repo has to succeed:
  // one failed sync must not end writing for good.
  EXPECT_FALSE(replaced);
  EXPECT_TRUE(added);
}

// Two answered saves are followed by three refused writes, with reads after each refusal, then by
// a save once writing is possible again. A reopened store finally shows what reached the disk.
TEST(ReadOnlyStore, ReadsAnswerWhatWasSavedAndWritesSayWhyTheyFail) {
  testing::TempHome home;
  const auto folder = home.path() / "store";
  testing::RecordingEnv env;
  {
    KeyValueControllerRepo repo(open_checked_store({folder, &env}).value());
    ASSERT_TRUE(repo.set_interface_configuration(kFirst, kCryptoki, "a"));
    ASSERT_TRUE(repo.set_interface_configuration(kSecond, kCryptoki, std::nullopt));

    env.set_read_only(true);
    // The order matters: the first write meets the read-only file system, the later ones a store
    // that has already failed a write, and all three must give the same reason.
    const Operation writes[] = {
        {"save", [](auto& r) { return r.set_interface_configuration(kSecond, kCryptoki, "a"); }},
        {"second save, on the closed store",
         [](auto& r) { return r.set_interface_configuration(kSecond, kCryptoki, "b"); }},
        {"removal", [](auto& r) { return r.remove_interface_configuration(kCryptoki, "a"); }},
    };
    for (const Operation& write : writes) {
      auto failed = write.run(repo);
      ASSERT_FALSE(failed) << write.name;
      EXPECT_EQ(failed.error().kind(), ControllerRepoError::Kind::Store) << write.name;
      // Only the start of the reason is fixed, so more text may follow it.
      EXPECT_TRUE(failed.error().reason().starts_with(
          "The configuration store in " + folder.string() +
          " could not be written: the file system is read-only."))
          << write.name << ": " << failed.error().reason();
      EXPECT_EQ(repo.get_interface_configuration(kCryptoki, "a").value(), kFirst) << write.name;
      EXPECT_EQ(repo.get_interface_configuration(kCryptoki, std::nullopt).value(), kSecond);
      EXPECT_EQ(repo.get_interface_configuration(kCryptoki, "b").value(), std::nullopt);
      auto tools = repo.get_configured_tools(kCryptoki).value();
      // Sorting keeps the check independent of the order in which tools are returned. An empty
      // optional sorts before a name, hence nullopt first.
      std::ranges::sort(tools);
      EXPECT_EQ(tools, (std::vector<Tool>{std::nullopt, "a"})) << write.name;
    }

    env.set_read_only(false);
    // The same repo has to accept writes again without being reopened. The inner scope then closes
    // it, before the folder is opened a second time.
    ASSERT_TRUE(repo.set_interface_configuration(kSecond, kCryptoki, "c"));
  }
  // What a restart finds: the saves answered before and after, none of the refused ones.
  KeyValueControllerRepo restarted(open_store(folder).value());
  EXPECT_EQ(restarted.get_interface_configuration(kCryptoki, "a").value(), kFirst);
  EXPECT_EQ(restarted.get_interface_configuration(kCryptoki, "b").value(), std::nullopt);
  EXPECT_EQ(restarted.get_interface_configuration(kCryptoki, "c").value(), kSecond);
  auto tools = restarted.get_configured_tools(kCryptoki).value();
  std::ranges::sort(tools);
  EXPECT_EQ(tools, (std::vector<Tool>{std::nullopt, "a", "c"}));
}

}  // namespace
}  // namespace tarnwell::config
