/*
 * Runs ProcessManager through starts, stops and supervision, first with a scripted fake executor
 * and then with the Linux executor and fake emulator programs. Return values are checked against
 * independent evidence: the real child processes, the counters in the script or the fakes, and the
 * captured log. Supervision happens in the background, so two helpers turn the manager's watch
 * callback into blocking waits, using the generation number of the last report to notice a change.
 * The last test kills a controller in a child process and checks what the next manager does with
 * the group records it left.
 */
#include "process/process_manager.hpp"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/debug_form.hpp"
#include "process/linux_process_executor.hpp"
#include "process/proc_table.hpp"
#include "support/child_processes.hpp"
#include "support/fake_executor.hpp"
#include "support/fake_programs.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::process {
namespace {

using config::CreatableInterface;
using testing::child_processes;
using Result = std::expected<void, ProcessManagerError>;
using Script = testing::ExecutorScript;
using testing::FakeExecutor;

class ProcessManagerTest : public ::testing::Test {
 protected:
  testing::LogCapture log_{"tarnwell=debug"};
  // Has to be declared before manager_, whose initializer uses it. Destruction runs in reverse, so
  // the script still exists while the manager's destructor stops emulators through the executor.
  Script script_;
  std::unique_ptr<ProcessManager> manager_ =
      std::make_unique<ProcessManager>(std::make_unique<FakeExecutor>(script_));
};

constexpr CreatableInterface kBoth[] = {CreatableInterface::Pcsc, CreatableInterface::Webauthn};

TEST_F(ProcessManagerTest, StartsEachInterfaceOnceAndStopsIt) {
  // One manager and one script serve both rounds, so a counter in the script carries over unless
  // it is reset.
  for (CreatableInterface interface : kBoth) {
    const std::string name = debug_form::debug(interface);
    EXPECT_FALSE(manager_->is_process_running(interface)) << name;
    ASSERT_TRUE(manager_->spawn_process(interface).has_value()) << name;
    const pid_t pid = script_.last_pid;
    EXPECT_TRUE(manager_->is_process_running(interface));
    EXPECT_TRUE(log_.contains(fmt::format(
        "INFO  tarnwell::process::process_manager] process for interface {} has been spawned "
        "with PID {}\n",
        name, pid)))
        << log_.text();

    // A second start is refused before it reaches the executor: the start counter stays at 1 and
    // the first child remains the only one.
    EXPECT_EQ(manager_->spawn_process(interface),
              Result(std::unexpected(ProcessManagerError::process_already_running(interface))));
    EXPECT_EQ(script_.starts, 1);
    EXPECT_EQ(child_processes(), std::vector<pid_t>{pid});
    // An ended child stays a child until it is reaped, so being listed isn't enough to show that
    // the emulator is alive.
    EXPECT_FALSE(testing::is_zombie(pid));

    ASSERT_TRUE(manager_->kill_process(interface).has_value());
    EXPECT_FALSE(manager_->is_process_running(interface));
    EXPECT_EQ(child_processes(), std::vector<pid_t>{});
    // Only Webauthn has a kill step of its own in the executor. The counter isn't reset between
    // rounds: it is 0 after Pcsc and 1 after Webauthn.
    EXPECT_EQ(script_.webauthn_kills, interface == CreatableInterface::Webauthn ? 1 : 0);
    EXPECT_EQ(manager_->kill_process(interface),
              Result(std::unexpected(ProcessManagerError::process_not_running(interface))));
    // Lets the next round expect exactly 1 start again; without it the count would be 2.
    script_.starts = 0;
  }
}

TEST_F(ProcessManagerTest, AFailedStartRegistersNothing) {
  const auto error = ProcessManagerError::io_error({ENOENT, std::system_category()});
  script_.create_error = error;
  EXPECT_EQ(manager_->spawn_process(CreatableInterface::Pcsc), Result(std::unexpected(error)));
  EXPECT_FALSE(manager_->is_process_running(CreatableInterface::Pcsc));
  EXPECT_FALSE(log_.contains("has been spawned"));

  // The scripted error stays in force until it is cleared, so the retry below would fail as well
  // without this.
  script_.create_error.reset();
  // Shows that the slot was given back: a leftover registration would answer
  // process_already_running.
  EXPECT_TRUE(manager_->spawn_process(CreatableInterface::Pcsc).has_value());
}

TEST_F(ProcessManagerTest, AFailedStopStillUnregistersTheInterface) {
  script_.kill_webauthn_error = ProcessManagerError::interface_emulation_error();
  ASSERT_TRUE(manager_->spawn_process(CreatableInterface::Webauthn).has_value());
  EXPECT_EQ(manager_->kill_process(CreatableInterface::Webauthn),
            Result(std::unexpected(ProcessManagerError::interface_emulation_error())));
  // The caller gets the error, yet the interface is free again. If it stayed registered, the start
  // below would be refused and the user could not switch the emulator back on.
  EXPECT_FALSE(manager_->is_process_running(CreatableInterface::Webauthn));
  EXPECT_TRUE(manager_->spawn_process(CreatableInterface::Webauthn).has_value());
}

TEST_F(ProcessManagerTest, AStartUnderWayRefusesAnotherAndBlocksNothingElse) {
  // The start under way either succeeds or fails; either way its slot ends up right.
  for (bool start_fails : {false, true}) {
    script_.create_error.reset();
    if (start_fails) script_.create_error = ProcessManagerError::interface_emulation_error();
    script_.hold();
    // The async policy is needed: a deferred call would not run before get(), and
    // wait_until_held() would wait for a start that had not begun.
    auto first = std::async(std::launch::async,
                            [&] { return manager_->spawn_process(CreatableInterface::Webauthn); });
    // Without this wait the start below could take the slot first and then block this thread,
    // which is the one that has to call let_go().
    script_.wait_until_held();

    EXPECT_EQ(manager_->spawn_process(CreatableInterface::Webauthn),
              Result(std::unexpected(
                  ProcessManagerError::process_already_running(CreatableInterface::Webauthn))));
    // A start under way is in between: its slot is taken for another start, but it doesn't count
    // as running, so a stop is answered with process_not_running.
    EXPECT_FALSE(manager_->is_process_running(CreatableInterface::Webauthn));
    EXPECT_EQ(manager_->kill_process(CreatableInterface::Webauthn),
              Result(std::unexpected(
                  ProcessManagerError::process_not_running(CreatableInterface::Webauthn))));
    // Succeeds without waiting for the held start and doesn't cancel it either: once let go, that
    // start still ends up running when the script lets it succeed.
    EXPECT_TRUE(manager_->terminate_all_processes().has_value());

    script_.let_go();
    EXPECT_EQ(first.get().has_value(), !start_fails);
    // After get() the slot is settled. A successful start leaves it running with one child; a
    // failed one leaves it free with none.
    EXPECT_EQ(manager_->is_process_running(CreatableInterface::Webauthn), !start_fails);
    EXPECT_EQ(child_processes().size(), start_fails ? 0u : 1u);
    (void)manager_->kill_process(CreatableInterface::Webauthn);
  }
}

TEST_F(ProcessManagerTest, TheOtherInterfaceGoesOnWhileAStartIsUnderWay) {
  script_.hold();
  auto webauthn = std::async(std::launch::async,
                             [&] { return manager_->spawn_process(CreatableInterface::Webauthn); });
  script_.wait_until_held();
  // This thread releases the held start only further down, so if the manager kept a shared lock
  // for the length of a start, these calls would hang.
  EXPECT_TRUE(manager_->spawn_process(CreatableInterface::Pcsc).has_value());
  EXPECT_TRUE(manager_->is_process_running(CreatableInterface::Pcsc));
  EXPECT_TRUE(manager_->kill_process(CreatableInterface::Pcsc).has_value());
  script_.let_go();
  // Waits for the start to finish before the fixture is torn down; the emulator still running then
  // is left to the manager's destructor.
  EXPECT_TRUE(webauthn.get().has_value());
}

TEST_F(ProcessManagerTest, TerminateAllStopsEveryRegisteredEmulator) {
  // With nothing registered there is nothing to stop, and that counts as success.
  EXPECT_TRUE(manager_->terminate_all_processes().has_value());
  for (CreatableInterface interface : kBoth) ASSERT_TRUE(manager_->spawn_process(interface));
  EXPECT_EQ(child_processes().size(), 2u);

  EXPECT_TRUE(manager_->terminate_all_processes().has_value());
  for (CreatableInterface interface : kBoth) EXPECT_FALSE(manager_->is_process_running(interface));
  EXPECT_EQ(script_.webauthn_kills, 1);
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

TEST_F(ProcessManagerTest, TerminateAllReportsAFailedStop) {
  script_.kill_webauthn_error = ProcessManagerError::interface_emulation_error();
  for (CreatableInterface interface : kBoth) ASSERT_TRUE(manager_->spawn_process(interface));
  EXPECT_EQ(manager_->terminate_all_processes(),
            Result(std::unexpected(ProcessManagerError::interface_emulation_error())));
  // As with a single stop, the failure is reported but the interface is unregistered all the same.
  EXPECT_FALSE(manager_->is_process_running(CreatableInterface::Webauthn));
}

TEST_F(ProcessManagerTest, EndOfLifeStopsEveryEmulatorDespiteFailures) {
  script_.kill_webauthn_error = ProcessManagerError::interface_emulation_error();
  for (CreatableInterface interface : kBoth) ASSERT_TRUE(manager_->spawn_process(interface));
  // The destructor can't return an error. It still has to try the Webauthn stop, which counts as
  // one kill although the script makes it fail, and leave no child of either interface.
  manager_.reset();
  EXPECT_EQ(script_.webauthn_kills, 1);
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
  EXPECT_FALSE(log_.contains("ERROR"));
}

// The next report after `since`, waited for at most `limit`.
EmulatorReport next_report(ProcessManager& manager, std::uint64_t since,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // The callback holds a reference to this local promise, so the function must not return before
  // the callback has run; get() sees to that. The manager has to call back exactly once: a second
  // set_value would throw, and no call at all would block here.
  std::promise<EmulatorReport> promise;
  auto future = promise.get_future();
  manager.watch(since, limit, [&](const EmulatorReport& report) { promise.set_value(report); });
  return future.get();
}

// The first report that `done` accepts; a guard of two minutes fails the test, naming `awaited`.
EmulatorReport report_when(ProcessManager& manager, std::string_view awaited,
                           const std::function<bool(const EmulatorReport&)>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Begins with the current report, so a state that is already reached needs no wait.
  EmulatorReport report = manager.report();
  while (!done(report)) {
    // The failure is recorded but doesn't end the test, and the last report is returned even
    // though `done` refused it. Callers that depend on the state therefore assert it again.
    if (std::chrono::steady_clock::now() >= until) {
      ADD_FAILURE() << "no report within two minutes in which " << awaited;
      break;
    }
    // Passing the generation just seen means a change made between two calls is answered at once
    // and not missed. Without a change the same report comes back after 500 ms, so the deadline is
    // looked at regularly.
    report = next_report(manager, report.generation, std::chrono::milliseconds(500));
  }
  return report;
}

class SupervisionTest : public ::testing::Test {
 protected:
  // The policy lists the pause before each successive restart, so its length is also the number of
  // restarts. The nullopt leaves out the file of group records.
  std::unique_ptr<ProcessManager> make(RestartPolicy policy) {
    return std::make_unique<ProcessManager>(std::make_unique<FakeExecutor>(script_),
                                            SupervisionOptions{std::nullopt, std::move(policy)});
  }
  testing::LogCapture log_{"tarnwell=debug"};
  Script script_;
};

TEST_F(SupervisionTest, OneThatEndsRightAfterItsStartIsAFailedStartAndNotRestarted) {
  script_.emulator = Command{"true", {}, {}};
  auto manager = make(RestartPolicy{{std::chrono::milliseconds(10)}});
  // Taken before the start, so that a higher number later proves the reason came with a new
  // report.
  const auto before = manager->report().generation;
  // The start itself succeeds although the program ends at once; the failure shows only in the
  // report.
  ASSERT_TRUE(manager->spawn_process(CreatableInterface::Pcsc).has_value());
  const auto report = report_when(*manager, "the card emulator has a reason",
                                  [](auto& r) { return !r.pcsc.reason.empty(); });
  EXPECT_GT(report.generation, before);
  EXPECT_FALSE(report.pcsc.running);
  EXPECT_FALSE(report.pcsc.restarting);
  EXPECT_EQ(report.pcsc.reason,
            "exit status: 0. It ended right after its start and is not restarted.");
  EXPECT_FALSE(manager->is_process_running(CreatableInterface::Pcsc));
  // Ten times the policy's pause of 10 ms, so a restart that was wrongly planned would have raised
  // the start counter to 2 by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(script_.starts, 1);
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

TEST_F(SupervisionTest, TheUsersOwnSwitchCancelsADueRestartAndClearsTheReason) {
  // Living for 0.4 s keeps this from being taken for a failed start, so a restart is planned. The
  // pause of 300 ms leaves time to switch before it is due.
  script_.emulator = Command{"sh", {"-c", "sleep 0.4; exit 1"}, {}};
  auto manager = make(RestartPolicy{{std::chrono::milliseconds(300)}});
  for (bool switch_on : {false, true}) {
    script_.starts = 0;
    ASSERT_TRUE(manager->spawn_process(CreatableInterface::Webauthn).has_value());
    const auto died = report_when(*manager, "the FIDO emulator is restarting",
                                  [](auto& r) { return r.webauthn.restarting; });
    ASSERT_TRUE(died.webauthn.restarting);
    EXPECT_EQ(died.webauthn.reason, "exit status: 1");
    // Off (answered as not running) or on, before the restart is due.
    if (switch_on) {
      ASSERT_TRUE(manager->spawn_process(CreatableInterface::Webauthn).has_value());
    } else {
      // The call reports an error because nothing is running, but it still has the effect of
      // cancelling the planned restart.
      EXPECT_FALSE(manager->kill_process(CreatableInterface::Webauthn).has_value());
    }
    const auto after = manager->report();
    EXPECT_FALSE(after.webauthn.restarting);
    EXPECT_EQ(after.webauthn.reason, "");
    EXPECT_EQ(after.webauthn.running, switch_on);
    if (switch_on) ASSERT_TRUE(manager->kill_process(CreatableInterface::Webauthn).has_value());
    // Longer than the 300 ms pause, so an uncancelled restart would show: 2 starts instead of 1
    // after switching off, 3 instead of 2 after switching on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(script_.starts, switch_on ? 2 : 1);
    EXPECT_EQ(child_processes(), std::vector<pid_t>{});
  }
}

TEST_F(SupervisionTest, WatchAnswersAtOnceForAnOlderGenerationElseAtAChangeOrTheLimit) {
  auto manager = make({});
  const auto now = manager->report();
  // Older: at once, on the caller's thread.
  bool answered = false;
  manager->watch(now.generation - 1, std::chrono::hours(1), [&](auto&) { answered = true; });
  // At generation 0 the subtraction wraps round to the largest 64-bit value, which is not older,
  // so no immediate answer can be expected in that case.
  EXPECT_TRUE(answered || now.generation == 0);
  // Nothing changes: the report as it is, after the limit.
  const auto start = std::chrono::steady_clock::now();
  const auto quiet = next_report(*manager, now.generation, std::chrono::milliseconds(200));
  EXPECT_EQ(quiet.generation, now.generation);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  // A change answers before the limit.
  auto changed = std::async(std::launch::async, [&] {
    return next_report(*manager, now.generation, std::chrono::seconds(30));
  });
  // Gives the other thread time to begin its watch. If it comes late, the generation has already
  // moved on and its watch is answered at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(manager->spawn_process(CreatableInterface::Pcsc).has_value());
  // The 10 seconds are well below the watch's own limit of 30, so being ready here means the
  // change answered it and not the limit.
  ASSERT_EQ(changed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(changed.get().pcsc.running);
}

// With the Linux executor and the fake emulator programs.
class ProcessManagerWithEmulatorsTest : public ::testing::Test {
 protected:
  // Members are destroyed from the bottom up: the manager stops its emulators while the fake
  // programs and the log capture still exist.
  testing::LogCapture log_{"tarnwell=debug"};
  testing::FakePrograms fakes_;
  ProcessManager manager_;
};

TEST_F(ProcessManagerWithEmulatorsTest, EightStartsAtOnceLeaveExactlyOneEmulator) {
  fakes_.set("restart.sleep", "0.3");  // keeps the first start under way while the others come
  // Holds the threads back until all eight have arrived, so that their starts overlap. Each needs
  // a thread of its own, as deferred calls would wait on the latch one after another and block for
  // good.
  std::latch ready(8);
  std::vector<std::future<Result>> starts;
  for (int i = 0; i < 8; ++i) {
    starts.push_back(std::async(std::launch::async, [&] {
      ready.arrive_and_wait();
      return manager_.spawn_process(CreatableInterface::Pcsc);
    }));
  }
  int started = 0;
  for (auto& start : starts) {
    const Result result = start.get();
    if (result) {
      ++started;
    } else {
      EXPECT_EQ(result.error(),
                ProcessManagerError::process_already_running(CreatableInterface::Pcsc));
    }
  }
  // One start wins and seven are refused. The run counts below show that the refused ones launched
  // no program at all.
  EXPECT_EQ(started, 1);
  ASSERT_TRUE(fakes_.wait_for("vicc"));
  EXPECT_EQ(fakes_.runs("restart"), 1);
  EXPECT_EQ(fakes_.runs("vicc"), 1);
  EXPECT_EQ(child_processes().size(), 1u);

  EXPECT_TRUE(manager_.terminate_all_processes().has_value());
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

TEST_F(ProcessManagerWithEmulatorsTest, TerminateAllLeavesNoChildBehind) {
  for (CreatableInterface interface : kBoth) {
    ASSERT_TRUE(manager_.spawn_process(interface).has_value()) << log_.text();
  }
  ASSERT_TRUE(fakes_.wait_for("vicc"));
  EXPECT_EQ(child_processes().size(), 2u);
  EXPECT_TRUE(manager_.terminate_all_processes().has_value());
  EXPECT_EQ(fakes_.runs("detach"), 1);
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
  for (CreatableInterface interface : kBoth) EXPECT_FALSE(manager_.is_process_running(interface));
}

TEST_F(ProcessManagerWithEmulatorsTest, TwentyOnOffCyclesOfAForkingCardEmulatorLeaveNothing) {
  fakes_.set("vicc.fork", "");
  for (int cycle = 0; cycle < 20; ++cycle) {
    ASSERT_TRUE(manager_.spawn_process(CreatableInterface::Pcsc).has_value()) << log_.text();
    // Waits until the fake has forked and recorded its helper; a stop before that would leave the
    // cycle without a helper to check.
    ASSERT_TRUE(fakes_.wait_for("vicc")) << cycle;
    ASSERT_TRUE(manager_.kill_process(CreatableInterface::Pcsc).has_value()) << cycle;
  }
  // Twenty cycles give 20 helper and 20 leader ids. The helpers are children of the emulator and
  // not of this process, so the child list alone would not reveal one that was left behind.
  const auto helpers = fakes_.lines("vicc.helpers");
  const auto leaders = fakes_.lines("vicc.runs");
  EXPECT_EQ(helpers.size(), 20u);
  EXPECT_EQ(leaders.size(), 20u);
  for (const auto& pids : {helpers, leaders}) {
    for (const auto& pid : pids) EXPECT_FALSE(testing::is_running(std::stoi(pid))) << pid;
  }
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

// Uses the wall clock because the result is compared with a time recorded by another program; a
// steady clock has no epoch that both could rely on.
std::int64_t now_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(SupervisionWithEmulatorsTest, ACardEmulatorThatDiesIsSeenAtOnceRestartedAndThenGivenUpOn) {
  testing::LogCapture log{"tarnwell=info"};
  testing::FakePrograms fakes;
  // Has to outlast the time in which an ending counts as a failed start, since such an emulator is
  // not restarted.
  fakes.set("vicc.lifetime", "2");
  fakes.set("vicc.say", "vicc: error: lost the reader\n");
  // The first pause is long enough for this thread to see the restart due on a loaded machine
  // (a report gives the latest state, not every one); the others are short.
  const auto first_pause = std::chrono::seconds(3);
  const auto pause = std::chrono::milliseconds(100);
  // Three pauses allow three restarts, so the emulator runs 1 + 3 = 4 times before the manager
  // gives up.
  ProcessManager manager(
      std::make_unique<LinuxProcessExecutor>(),
      SupervisionOptions{std::nullopt, RestartPolicy{{first_pause, pause, pause}}});
  ASSERT_TRUE(manager.spawn_process(CreatableInterface::Pcsc).has_value());

  const auto died = report_when(manager, "the card emulator is restarting",
                                [](auto& r) { return r.pcsc.restarting; });
  // Read before the assertions, so that their own time isn't counted as delay in noticing the
  // death.
  const std::int64_t learnt = now_nanoseconds();
  ASSERT_TRUE(died.pcsc.restarting) << log.text();
  ASSERT_EQ(fakes.runs("vicc"), 1) << "seen before its restart";
  EXPECT_LT(learnt - fakes.time("vicc.end"), std::chrono::nanoseconds(first_pause).count())
      << "learnt before its restart was due";
  EXPECT_FALSE(died.pcsc.running);
  EXPECT_EQ(died.pcsc.reason, "vicc: error: lost the reader (exit status: 3)");
  const pid_t first = std::stoi(fakes.lines("vicc.runs").at(0));
  EXPECT_TRUE(log.contains(fmt::format(
      "ERROR tarnwell::process::process_manager] process for interface Pcsc with PID {} ended by "
      "itself, returned: exit status: 3; its last lines:\n    vicc: error: lost the reader\n",
      first)))
      << log.text();

  // Three restarts, each after a death; the fourth death within the minute is the last.
  const auto last = report_when(manager, "the card emulator is given up on", [](auto& r) {
    return !r.pcsc.running && !r.pcsc.restarting && !r.pcsc.reason.empty();
  });
  EXPECT_EQ(fakes.runs("vicc"), 4);
  EXPECT_EQ(
      last.pcsc.reason,
      "vicc: error: lost the reader (exit status: 3). It ended 4 times within a minute and is "
      "not restarted again: switch it on once the cause is mended.");
  const std::string text = log.text();
  std::size_t restarted = 0;
  // Counts the log entries by searching on from one character past each match.
  for (auto at = text.find("has been restarted"); at != std::string::npos;
       at = text.find("has been restarted", at + 1)) {
    ++restarted;
  }
  EXPECT_EQ(restarted, 3u) << text;
  EXPECT_TRUE(log.contains("ended 4 times within 60 s; it is not restarted again")) << text;
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

TEST(SupervisionWithEmulatorsTest, WhatAFailingEmulatorPrintsReachesTheLogAndTheError) {
  testing::LogCapture log{"tarnwell=info"};
  testing::FakePrograms fakes;
  fakes.set("vicc.exit", "2");
  fakes.set("vicc.say", "vicc: error: argument -t/--type: invalid choice: 'quorvex'\n");
  // A long window: the fake ends at once, however loaded the machine.
  ProcessManager manager(std::make_unique<LinuxProcessExecutor>(
      StartWindows{.card_settle = std::chrono::seconds(30)}));
  auto started = manager.spawn_process(CreatableInterface::Pcsc);
  ASSERT_FALSE(started.has_value());
  // The fake prints a trailing newline; the error keeps the output as lines without it.
  EXPECT_EQ(started.error().output(),
            std::vector<std::string>{"vicc: error: argument -t/--type: invalid choice: 'quorvex'"});
  // A pattern is used because the process id in the log prefix isn't known to the test.
  EXPECT_TRUE(std::regex_search(
      log.text(), std::regex(R"(INFO  tarnwell::process::emulator\] vicc\[\d+\]: vicc: error: )"
                             R"(argument -t/--type: invalid choice: 'quorvex'\n)")))
      << log.text();
}

// The group records of a controller that was killed: its child writes them and dies.
class LeftoverGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the death test's child starts the binary anew instead of going on from a fork.
    // The flag is global, so the old value is kept and put back for other tests.
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }
  std::string style_;
};

TEST_F(LeftoverGroupsTest, TheNextStartEndsWhatAKilledControllerLeftOfItsGroups) {
  // The death test's child is a fresh start of this binary: it finds the parent's fakes and
  // record file through the environment.
  const char* inherited = std::getenv("TARNWELL_TEST_LEFTOVERS");
  // Filled only in the parent. The child must use the parent's directory and must not create fakes
  // of its own.
  std::optional<testing::FakePrograms> fakes;
  std::optional<testing::TempDirectory> records_folder;
  std::optional<testing::ScopedEnvironmentVariable> told;
  std::filesystem::path fakes_directory;
  std::filesystem::path records;
  if (inherited != nullptr) {
    fakes_directory = inherited;
    records = fakes_directory / "groups";
  } else {
    fakes.emplace();
    fakes_directory = fakes->directory();
    records = fakes_directory / "groups";
    // Set before the death test begins, so that the child inherits it and takes the other branch.
    told.emplace("TARNWELL_TEST_LEFTOVERS", fakes_directory.string());
    fakes->set("vicc.fork", "");
  }
  // SIGKILL lets no destructor run, so the manager can't stop its emulator or clear its records.
  // The exit codes 3 and 4 mark a failed start and a missing emulator; either one fails the
  // expected signal.
  EXPECT_EXIT(
      {
        ProcessManager manager(std::make_unique<LinuxProcessExecutor>(),
                               SupervisionOptions{records, {}});
        if (!manager.spawn_process(CreatableInterface::Pcsc)) std::_Exit(3);
        // Killed only once the card emulator has forked its helper: it dies with its controller.
        if (!testing::FakePrograms::wait_for_in(fakes_directory, "vicc")) {
          std::fputs("the card emulator never recorded its start\n", stderr);
          std::_Exit(4);
        }
        ::kill(::getpid(), SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // Only the parent gets this far, because the child doesn't return from the death test.
  ASSERT_TRUE(fakes.has_value());
  ASSERT_TRUE(fakes->wait_for("vicc")) << "the card emulator recorded its start";
  const pid_t helper = std::stoi(fakes->lines("vicc.helpers").at(0));
  EXPECT_TRUE(testing::is_running(helper)) << "the helper outlived the killed controller";
  // The leader gets SIGKILL with its controller, but a loaded machine may not have ended it yet.
  const pid_t leader = std::stoi(fakes->lines("vicc.runs").at(0));
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (testing::is_running(leader) && std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The new manager is expected to end exactly 1 process, the helper; a leader still alive would
  // be counted too.
  ASSERT_FALSE(testing::is_running(leader)) << "the leader ended with its controller";

  // An unrelated group whose leader took a recorded id, and a record of another boot: left alone.
  ChildProcess unrelated = ChildProcess::spawn(Command{"sleep", {"1000"}, {}}).value();
  {
    // Appends to the line the killed controller left. The first record has the right boot but
    // start ticks one too low, as if the id had been reused; the second has the right ticks but a
    // foreign boot. The temporary stream closes at the end of the statement, so both are written
    // before the manager reads them.
    std::ofstream(records, std::ios::app)
        << "webauthn " << unrelated.id() << " " << unrelated.start_ticks() - 1 << " " << boot_id()
        << "\n"
        << "webauthn " << unrelated.id() << " " << unrelated.start_ticks() << " another-boot\n";
  }
  testing::LogCapture log{"tarnwell=info"};
  // Constructing the manager is enough to clean up; no start is requested.
  ProcessManager next(std::make_unique<LinuxProcessExecutor>(), SupervisionOptions{records, {}});
  EXPECT_FALSE(testing::is_running(helper));
  EXPECT_TRUE(testing::is_running(unrelated.id()));
  EXPECT_TRUE(
      log.contains(fmt::format("WARN  tarnwell::process::group_records] Ended 1 "
                               "process(es) left of the Pcsc emulator's process group")))
      << log.text();
  // The stale records are cleared along with the one acted upon, so a later start doesn't meet
  // them again.
  EXPECT_EQ(testing::read_file(records), "");
}

}  // namespace
}  // namespace tarnwell::process
