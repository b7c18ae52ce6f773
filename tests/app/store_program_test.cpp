// The program against a damaged store, and `tarnwell --repair-store`, as a user runs them. None
// of these needs a display: the store is dealt with before the desktop starts.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "config/store.hpp"
#include "support/child_processes.hpp"
#include "support/store_files.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

using namespace std::chrono_literals;

// The status is empty when the program had to be killed after the time limit; the output up to
// then is still filled in.
struct ProgramRun {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// Runs the program with `argument` (none when empty) in `home`, without a display.
ProgramRun run_program(const std::filesystem::path& home, const std::string& argument = {}) {
  const TempDirectory output("tarnwell-output-");
  const auto out = output.path() / "out";
  const auto err = output.path() / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    // An empty string passed to execl would still reach the program as an argument, so a run
    // without one needs a call of its own.
    if (argument.empty()) {
      ::execl(TARNWELL_BINARY, TARNWELL_BINARY, nullptr);
    } else {
      ::execl(TARNWELL_BINARY, TARNWELL_BINARY, argument.c_str(), nullptr);
    }
    ::_exit(127);
  }
  ProgramRun run{wait_for_exit(pid, 20s), {}, {}};
  // The child is killed and reaped before its files are read, so nothing can be added to them
  // afterwards and no zombie is left behind.
  if (!run.status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
}

std::filesystem::path store_folder(const TempHome& home) {
  return home.controller_directory() / "store";
}

void remove_current(const std::filesystem::path& folder) {
  std::filesystem::remove(folder / "CURRENT");
}

void flip_log_bytes(const std::filesystem::path& folder) {
  const auto log = write_ahead_log(folder);
  // Sixteen bytes from the middle of the log are changed: in a log of 1000 bytes, those at offsets
  // 500 to 515.
  flip_bytes(log, std::filesystem::file_size(log) / 2, 16);
}

// A byte inside the table's first record block, which the store reads only when asked for it.
void flip_table_byte(const std::filesystem::path& folder) { flip_bytes(table_file(folder), 10, 1); }

// Each case gets the store's folder and damages it in place, before the program is started on it.
struct DamageCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> damage;
  // The damage is found only once the store is open, and opening it turns its write-ahead log
  // into a table as every start does: then the damaged table alone is compared.
  bool found_after_open = false;
};
// GoogleTest finds this overload by the argument's namespace and prints the case's name instead of
// the raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedStore : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStore, EndsStartUpWith101NamingTheFolderAndTheRepair) {
  TempHome home;
  // The cases need both a write-ahead log and a table file in the store, since each of the two is
  // a target of the damage.
  save_tools_across_a_restart(store_folder(home), 20);
  GetParam().damage(store_folder(home));
  // Taken after the damage: the program has to leave the store as it found it, not as it was when
  // sound.
  const auto before = folder_listing(store_folder(home));
  const auto table = table_file(store_folder(home));
  const std::string table_bytes = read_file(table);
  const ProgramRun run = run_program(home.path());
  // An empty status never equals 101, so a run that hung until it was killed fails here too.
  EXPECT_EQ(run.status, 101);
  // Only the beginning is compared, because the text after the opening quote depends on the kind
  // of damage.
  EXPECT_TRUE(run.err.starts_with("The configuration store in " + store_folder(home).string() +
                                  " is damaged and was left as it is; run `tarnwell "
                                  "--repair-store` to copy it aside and keep what it still "
                                  "holds: \""))
      << run.err;
  // A store that was opened has changed files of its own accord, so a full listing would differ
  // even when the damaged table was left alone.
  if (GetParam().found_after_open) {
    EXPECT_EQ(read_file(table), table_bytes);
  } else {
    EXPECT_EQ(folder_listing(store_folder(home)), before);
  }
}

// The name becomes the end of the test's name, as in
// Damage/DamagedStore.EndsStartUpWith101NamingTheFolderAndTheRepair/CurrentRemoved, so it must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedStore,
    ::testing::Values(DamageCase{"CurrentRemoved", remove_current},
                      DamageCase{"SixteenBytesOfTheLogFlipped", flip_log_bytes},
                      DamageCase{"AByteOfATableFlipped", flip_table_byte, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepairStore, CopiesTheStoreAsideRepairsItAndTheProgramStartsOnIt) {
  TempHome home;
  save_tools_across_a_restart(store_folder(home), 20);
  remove_current(store_folder(home));
  // Recorded with CURRENT already gone, as the copy set aside must show the damaged state and not
  // the repaired one.
  const auto damaged = folder_listing(store_folder(home));

  const ProgramRun repair = run_program(home.path(), "--repair-store");
  ASSERT_EQ(repair.status, 0) << repair.err;
  EXPECT_EQ(repair.err, "");
  std::filesystem::path copy;
  for (const auto& entry : std::filesystem::directory_iterator(home.controller_directory())) {
    // The rest of the copy's name is not known beforehand, so it is looked up by its prefix; the
    // path found is then expected word for word in the output.
    if (entry.path().filename().string().starts_with("store.damaged-")) copy = entry.path();
  }
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(folder_listing(copy), damaged);
  EXPECT_EQ(repair.out, "Copied the configuration store in " + store_folder(home).string() +
                            " to " + copy.string() +
                            " before repairing it.\nThe repaired store holds 20 configurations "
                            "and 1 tool lists.\n");
  // Reads the repaired store independently of the program's own message: the 20 entries saved at
  // the start must all be there.
  EXPECT_EQ(stored_tools(store_folder(home)).listed.size(), 20u);

  // Past the store, start-up stops only for want of a display.
  const ProgramRun start = run_program(home.path());
  EXPECT_EQ(start.status, 101);
  EXPECT_EQ(start.err, "Couldn't run application: DisplayUnavailable\n");
}

TEST(RepairStore, SaysASoundStoreIsSoundAndChangesNothing) {
  TempHome home;
  save_tools_across_a_restart(store_folder(home), 20);
  // Compared again after the run, which shows that the check for damage alone leaves no trace in
  // the folder.
  const auto before = folder_listing(store_folder(home));
  const ProgramRun repair = run_program(home.path(), "--repair-store");
  EXPECT_EQ(repair.status, 0) << repair.err;
  EXPECT_EQ(repair.out, "The configuration store in " + store_folder(home).string() +
                            " is sound; nothing was changed.\n");
  EXPECT_EQ(repair.err, "");
  EXPECT_EQ(folder_listing(store_folder(home)), before);
  // The prefix is wider than that of a damaged copy, so other leftovers beside the store are
  // caught as well. The folder "store" itself has no dot and does not match.
  for (const auto& entry : std::filesystem::directory_iterator(home.controller_directory())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("store.")) << entry.path();
  }
}

TEST(RepairStore, RefusesWhileAnotherProcessHoldsTheStore) {
  TempHome home;
  save_tools(store_folder(home), 0, 3);
  // The handle lives until the end of the test, so this process holds the store during the whole
  // repair attempt.
  auto held = config::open_store(store_folder(home));
  ASSERT_TRUE(held.has_value());
  const ProgramRun repair = run_program(home.path(), "--repair-store");
  EXPECT_EQ(repair.status, 1);
  EXPECT_EQ(repair.out, "");
  EXPECT_TRUE(repair.err.starts_with("The configuration store in " + store_folder(home).string() +
                                     " is in use by a running Tarnwell; nothing was repaired. "))
      << repair.err;
  // A refusal must come before the copying: no copy may appear beside the store.
  for (const auto& entry : std::filesystem::directory_iterator(home.controller_directory())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("store.damaged-")) << entry.path();
  }
}

}  // namespace
}  // namespace tarnwell::testing
