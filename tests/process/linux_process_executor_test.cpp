/*
 * Starts and ends the FIDO and card emulators through LinuxProcessExecutor, with fake programs
 * found on PATH in place of real ones. A test creates the fakes first, steers them with named
 * controls such as attach.exit, makes the call and then reads what they recorded: arguments,
 * parent, environment or times. The returned value, the log and the list of child processes
 * complete the picture; an empty list at the end shows that nothing was left running or unreaped.
 */
#include "process/linux_process_executor.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/debug_form.hpp"
#include "support/child_processes.hpp"
#include "support/fake_programs.hpp"
#include "support/log_capture.hpp"

// POSIX asks programs to declare this variable themselves.
extern char** environ;

namespace tarnwell::process {
namespace {

using testing::child_processes;
using Lines = std::vector<std::string>;

constexpr std::string_view kLine = "tarnwell::process::process_executor::linux_process_executor] ";

// The line feed at the end makes a match cover the message up to its end, so a longer message with
// the same beginning does not pass.
std::string debug_line(std::string_view message) {
  return fmt::format("DEBUG {}{}\n", kLine, message);
}
std::string error_line(std::string_view message) {
  return fmt::format("ERROR {}{}\n", kLine, message);
}

bool holds(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The added "=" keeps longer names with the same beginning out of the count. Counting matters
// because an environment can hold one name twice, which a lookup by name would hide.
int count_named(const Lines& environment, std::string_view name) {
  return static_cast<int>(std::count_if(environment.begin(), environment.end(), [&](auto& entry) {
    return entry.starts_with(std::string(name) + "=");
  }));
}

// A copy of the environment at the moment of the call, so it has to be taken after a test has set
// its variables and before it clears them.
Lines controller_environment() {
  Lines entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

// For fakes that end at once: a loaded machine may take long to run them, and an executor
// returns as soon as its emulator ends.
constexpr auto kLongWindow = std::chrono::seconds(30);

class LinuxProcessExecutorTest : public ::testing::Test {
 protected:
  testing::LogCapture log_{"tarnwell=debug"};
  LinuxProcessExecutor executor_;
  // Meant for fakes that end by themselves: with one that stays up, a start would wait out the 30
  // seconds.
  LinuxProcessExecutor patient_{
      StartWindows{.fido_attach_pause = kLongWindow, .card_settle = kLongWindow}};
};

TEST_F(LinuxProcessExecutorTest, StartsTheFidoEmulatorAttachesItsDeviceAndDetachesItAtTheEnd) {
  testing::FakePrograms fakes;
  // The fakes stamp their start only once their shell is up, so the pause is measured from
  // before the emulator is spawned: the emulator's own stamp may come late by any amount.
  const std::int64_t before_spawn = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
  auto emulator = executor_.create_webauthn_process();
  ASSERT_TRUE(emulator.has_value()) << debug_form::debug(emulator.error());
  const pid_t pid = emulator->id();

  // The handle comes back whether or not the fake's shell has got as far as writing its records,
  // so wait before reading them.
  ASSERT_TRUE(fakes.wait_for("softfido"));
  // The recorded process id equals the handle's, so softfido runs as the child itself and not
  // below a shell.
  EXPECT_EQ(fakes.lines("softfido.runs"), Lines{std::to_string(pid)});
  EXPECT_EQ(fakes.lines("softfido.args"),
            (Lines{"--hollisk-mode", "--pkcs11-module", "/usr/lib/libhollisk.so"}));
  EXPECT_EQ(fakes.lines("attach.args"),
            (Lines{"usbip", "attach", "--remote", "127.0.0.1", "--busid", "1-1"}));
  // Running below timeout is what bounds the attach; the test of unsuccessful attaches sees that
  // limit as exit status 124.
  EXPECT_EQ(fakes.read("attach.parent"), "timeout\n");
  EXPECT_EQ(fakes.read("attach.stdin"), "/dev/null\n");
  EXPECT_TRUE(fakes.read("attach.stdout").starts_with("pipe:")) << fakes.read("attach.stdout");
  // The stamps are in nanoseconds: at least half a second has to lie between the spawn and the
  // attach.
  EXPECT_GE(fakes.time("attach.start") - before_spawn, 500'000'000);
  EXPECT_TRUE(
      log_.contains(debug_line(fmt::format("SoftFIDO process has been spawned with PID {}", pid))))
      << log_.text();
  EXPECT_TRUE(log_.contains(debug_line("usbip attach process has been spawned")));
  // Only the emulator remains, so the attach command has been waited for by the time the handle is
  // returned.
  EXPECT_EQ(child_processes(), std::vector<pid_t>{pid});

  // The handle is moved in: the executor detaches the device, ends the emulator and reaps it, and
  // the caller has nothing left to end.
  ASSERT_TRUE(executor_.kill_webauthn_process(std::move(*emulator)).has_value());
  EXPECT_EQ(fakes.lines("detach.args"), (Lines{"usbip", "detach", "-p", "00"}));
  EXPECT_EQ(fakes.read("detach.parent"), "timeout\n");
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
  EXPECT_FALSE(log_.contains("ERROR"));
}

TEST_F(LinuxProcessExecutorTest, AnUnsuccessfulAttachEndsTheEmulatorAgain) {
  struct Case {
    const char* control;
    const char* value;
    const char* words;
  };
  const Case cases[] = {
      {"attach.exit", "1", "exit status: 1"},
      {"attach.signal", "9", "signal: 9 (SIGKILL)"},
      {"attach.sleep", "10", "exit status: 124"},  // ended by the 3-second limit
  };
  for (const auto& c : cases) {
    // Fresh fakes for each case, so that a control set for the case before does not carry over and
    // the count of runs starts again.
    testing::FakePrograms fakes;
    fakes.set(c.control, c.value);
    auto emulator = executor_.create_webauthn_process();
    ASSERT_FALSE(emulator.has_value()) << c.words;
    EXPECT_EQ(emulator.error().kind(), ProcessManagerError::Kind::InterfaceEmulationError);
    EXPECT_EQ(emulator.error().status(), c.words);
    EXPECT_TRUE(
        log_.contains(error_line(fmt::format("usbip attach failed, returned: {}", c.words))))
        << log_.text();
    // One run proves that the emulator had been started; the empty list below then means that the
    // failed attach ended it, not that it never ran.
    EXPECT_EQ(fakes.runs("softfido"), 1);
    EXPECT_EQ(child_processes(), std::vector<pid_t>{}) << c.words;
  }
}

TEST_F(LinuxProcessExecutorTest, AnUnsuccessfulDetachStillEndsTheEmulator) {
  testing::FakePrograms fakes;
  fakes.set("detach.exit", "1");
  auto emulator = executor_.create_webauthn_process();
  ASSERT_TRUE(emulator.has_value());
  // The failed detach is reported, but the emulator has to be ended all the same: its handle was
  // moved in, so the caller could no longer do it.
  auto killed = executor_.kill_webauthn_process(std::move(*emulator));
  ASSERT_FALSE(killed.has_value());
  EXPECT_EQ(killed.error().kind(), ProcessManagerError::Kind::InterfaceEmulationError);
  EXPECT_EQ(killed.error().status(), "exit status: 1");
  // Matches the logged text letter by letter, so the message and this test have to change
  // together.
  EXPECT_TRUE(log_.contains(error_line("usbip dettach failed, returned: exit status: 1")))
      << log_.text();
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

TEST_F(LinuxProcessExecutorTest, AMissingFidoEmulatorIsAnIoErrorAndAttachesNothing) {
  testing::FakePrograms fakes;
  fakes.remove_program("softfido");
  auto emulator = executor_.create_webauthn_process();
  ASSERT_FALSE(emulator.has_value());
  // Code 2 is ENOENT. softfido is started directly, so a missing program fails in the spawn itself
  // instead of showing up as a shell's exit status 127.
  EXPECT_TRUE(
      debug_form::debug(emulator.error()).starts_with("IoError(Os { code: 2, kind: NotFound"))
      << debug_form::debug(emulator.error());
  EXPECT_EQ(fakes.runs("attach"), 0);
}

TEST_F(LinuxProcessExecutorTest, SetUpOrTearDownThatCannotRunStillEndsTheEmulator) {
  const auto not_found = ProcessManagerError::io_error({ENOENT, std::system_category()});
  {
    testing::FakePrograms fakes;
    fakes.leave_only_fakes_on_path();  // no bash for the attach command
    auto emulator = executor_.create_webauthn_process();
    ASSERT_FALSE(emulator.has_value());
    EXPECT_EQ(emulator.error(), not_found);
    EXPECT_EQ(fakes.runs("softfido"), 1);
    EXPECT_EQ(child_processes(), std::vector<pid_t>{});
  }
  {
    testing::FakePrograms fakes;
    auto emulator = executor_.create_webauthn_process();
    ASSERT_TRUE(emulator.has_value());
    // PATH is narrowed only after the start, because the attach needs bash too.
    fakes.leave_only_fakes_on_path();  // no bash for the detach command
    EXPECT_EQ(executor_.kill_webauthn_process(std::move(*emulator)).error(), not_found);
    EXPECT_EQ(child_processes(), std::vector<pid_t>{});
  }
}

TEST_F(LinuxProcessExecutorTest, StartsTheCardEmulatorAfterThePcscdRestartHasEndedWhateverItGave) {
  testing::FakePrograms fakes;
  // The restart fails and takes 0.2 seconds. Its failure must not stop the start, and the delay
  // makes the order visible: an executor that did not wait would let vicc start before restart.end
  // is stamped.
  fakes.set("restart.exit", "1");
  fakes.set("restart.sleep", "0.2");
  auto emulator = executor_.create_pcsc_process();
  ASSERT_TRUE(emulator.has_value()) << debug_form::debug(emulator.error());

  EXPECT_EQ(fakes.lines("restart.args"), (Lines{"systemctl", "restart", "pcscd"}));
  EXPECT_EQ(fakes.read("restart.parent"), "timeout\n");
  EXPECT_EQ(fakes.read("restart.stdin"), "/dev/null\n");
  ASSERT_TRUE(fakes.wait_for("vicc"));
  EXPECT_EQ(fakes.lines("vicc.args"), (Lines{"-t", "quorvex"}));
  // bash runs the one command in its own process: the handle is the card emulator's.
  EXPECT_EQ(fakes.lines("vicc.runs"), Lines{std::to_string(emulator->id())});
  EXPECT_GT(fakes.time("vicc.start"), fakes.time("restart.end"));
  EXPECT_TRUE(log_.contains(
      debug_line(fmt::format("PC/SC process has been spawned with PID {}", emulator->id()))));
  EXPECT_FALSE(log_.contains("ERROR"));

  // The card emulator is ended through its handle alone; unlike the FIDO emulator, it has no
  // device to detach first.
  ASSERT_TRUE(emulator->end_group().has_value());
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

TEST_F(LinuxProcessExecutorTest, ACardEmulatorThatEndsAtOnceIsAFailedStart) {
  const std::pair<const char*, const char*> cases[] = {
      {"127", "exit status: 127"},  // what the shell gives for a program it cannot find
      {"1", "exit status: 1"},
  };
  for (const auto& [code, words] : cases) {
    testing::FakePrograms fakes;
    fakes.set("vicc.exit", code);
    const auto start = std::chrono::steady_clock::now();
    // With the long window, a slow machine still sees the fake end in time and cannot mistake it
    // for an emulator that stayed up.
    auto emulator = patient_.create_pcsc_process();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongWindow) << "seen as soon as it ended";
    ASSERT_FALSE(emulator.has_value()) << words;
    // The expected error has no output lines, as the fake was not told to print any.
    EXPECT_EQ(emulator.error(), ProcessManagerError::emulator_ended(words));
    EXPECT_EQ(fakes.runs("vicc"), 1);
    EXPECT_TRUE(log_.contains(
        error_line(fmt::format("the card emulator ended at once, returned: {}", words))))
        << log_.text();
    EXPECT_EQ(child_processes(), std::vector<pid_t>{}) << words;
  }
}

TEST_F(LinuxProcessExecutorTest, OnlyTheFidoEmulatorGetsUsedAsFido) {
  // The controller's environment without the variable, and with a value of its own.
  for (const char* controller_value : {static_cast<const char*>(nullptr), "0"}) {
    testing::FakePrograms fakes;
    ::setenv("TARNWELL_TEST_MARKER", "controller", 1);
    if (controller_value != nullptr) ::setenv("USED_AS_FIDO", controller_value, 1);
    const Lines controller = controller_environment();
    // Both emulators start while the variables are set. The variables are cleared before the
    // assertions, since a failing ASSERT would otherwise leave them to later tests.
    auto fido = executor_.create_webauthn_process();
    auto card = executor_.create_pcsc_process();
    ::unsetenv("USED_AS_FIDO");
    ::unsetenv("TARNWELL_TEST_MARKER");
    ASSERT_TRUE(fido.has_value());
    ASSERT_TRUE(card.has_value());
    ASSERT_TRUE(fakes.wait_for("softfido"));
    ASSERT_TRUE(fakes.wait_for("vicc"));

    const Lines fido_environment = fakes.environment("softfido");
    // With "0" in the controller's environment, the added value has to replace it. Two entries
    // would leave it to the program which one it reads.
    EXPECT_EQ(count_named(fido_environment, "USED_AS_FIDO"), 1);
    EXPECT_TRUE(holds(fido_environment, "USED_AS_FIDO=1"));
    const Lines card_environment = fakes.environment("vicc");
    // The card emulator sees what the controller had and nothing added: no entry in the first
    // round, one in the second. The attach command is held to the same below.
    EXPECT_EQ(count_named(card_environment, "USED_AS_FIDO"), controller_value ? 1 : 0);
    for (const auto& entry : controller) {
      if (!entry.starts_with("USED_AS_FIDO=")) {
        EXPECT_TRUE(holds(fido_environment, entry)) << entry;
      }
      // bash counts itself into SHLVL, sets `_` for the program it runs and corrects PWD.
      if (!entry.starts_with("SHLVL=") && !entry.starts_with("_=") && !entry.starts_with("PWD=")) {
        EXPECT_TRUE(holds(card_environment, entry)) << entry;
      }
    }
    EXPECT_EQ(count_named(fakes.environment("attach"), "USED_AS_FIDO"), controller_value ? 1 : 0);
    ASSERT_TRUE(executor_.kill_webauthn_process(std::move(*fido)).has_value());
  }
}

TEST_F(LinuxProcessExecutorTest, AFidoEmulatorThatEndsDuringThePauseIsAFailedStartWithoutAttach) {
  testing::FakePrograms fakes;
  fakes.set("softfido.exit", "1");
  fakes.set("softfido.say", "softfido: cannot load /usr/lib/libhollisk.so\n");
  // The pause before the attach is 30 seconds here, but the end of the emulator cuts it short.
  auto emulator = patient_.create_webauthn_process();
  ASSERT_FALSE(emulator.has_value());
  // The error carries the printed line along with the status, which is what failure_reason later
  // quotes.
  EXPECT_EQ(emulator.error(),
            ProcessManagerError::emulator_ended("exit status: 1",
                                                {"softfido: cannot load /usr/lib/libhollisk.so"}));
  EXPECT_EQ(fakes.runs("attach"), 0);
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

// Emulators that fork a helper and wait for it, as wrappers without `exec` do.
TEST_F(LinuxProcessExecutorTest, EveryEndOfAForkingEmulatorLeavesNothingOfItsGroup) {
  struct Case {
    const char* name;
    const char* emulator;
    // One way for the emulator to end. An ASSERT that fails in here leaves only this function, so
    // the checks after the call still run.
    std::function<void(LinuxProcessExecutor&, testing::FakePrograms&)> run;
  };
  const Case cases[] = {
      {"FIDO off", "softfido",
       [](LinuxProcessExecutor& executor, testing::FakePrograms&) {
         auto emulator = executor.create_webauthn_process();
         ASSERT_TRUE(emulator.has_value());
         EXPECT_TRUE(executor.kill_webauthn_process(std::move(*emulator)).has_value());
       }},
      {"failed attach", "softfido",
       [](LinuxProcessExecutor& executor, testing::FakePrograms& fakes) {
         fakes.set("attach.exit", "1");
         // No handle comes back from a failed start, so the executor itself has to end the
         // emulator together with its helper.
         EXPECT_FALSE(executor.create_webauthn_process().has_value());
       }},
      {"card emulator off", "vicc",
       [](LinuxProcessExecutor& executor, testing::FakePrograms&) {
         auto emulator = executor.create_pcsc_process();
         ASSERT_TRUE(emulator.has_value());
         EXPECT_TRUE(emulator->end_group().has_value());
       }},
  };
  for (const auto& c : cases) {
    testing::FakePrograms fakes;
    // The control works by being set; its value is left empty.
    fakes.set(std::string(c.emulator) + ".fork", "");
    c.run(executor_, fakes);
    const auto helpers = fakes.lines(std::string(c.emulator) + ".helpers");
    // Exactly one recorded helper proves that the fake did fork. Without this check, the ones
    // below could pass with no helper to leave behind.
    ASSERT_EQ(helpers.size(), 1u) << c.name;
    EXPECT_FALSE(testing::is_running(std::stoi(helpers[0]))) << c.name;
    EXPECT_FALSE(testing::is_running(std::stoi(fakes.lines(std::string(c.emulator) + ".runs")[0])))
        << c.name;
    EXPECT_EQ(child_processes(), std::vector<pid_t>{}) << c.name;
  }
}

TEST_F(LinuxProcessExecutorTest, TheDeviceIsDetachedWhileItsEmulatorStillRuns) {
  // The detach fake records the emulator's state at the moment it runs, so a single record shows
  // the order and no clocks need comparing.
  testing::FakePrograms fakes;
  auto emulator = executor_.create_webauthn_process();
  ASSERT_TRUE(emulator.has_value());
  ASSERT_TRUE(executor_.kill_webauthn_process(std::move(*emulator)).has_value());
  // "S": asleep in its `sleep`; a signalled emulator would be gone or a zombie ("Z").
  EXPECT_EQ(fakes.read("detach.emulator_state"), "S\n");
}

TEST_F(LinuxProcessExecutorTest, WhatTheProgramsPrintReachesTheLogAndTheError) {
  // Captured at info level, to show that the programs' output reaches the log without debug
  // messages being turned on.
  testing::LogCapture log{"tarnwell=info"};
  testing::FakePrograms fakes;
  fakes.set("attach.exit", "1");
  fakes.set("attach.say", "usbip: error: open vhci_driver\n");
  auto fido = executor_.create_webauthn_process();
  ASSERT_FALSE(fido.has_value());
  EXPECT_EQ(fido.error().output(), Lines{"usbip: error: open vhci_driver"});
  // One line of the log: the command's own target and label, then what it printed.
  EXPECT_TRUE(std::regex_search(
      log.text(), std::regex(R"(INFO  tarnwell::process::command\] usbip attach\[\d+\]: usbip: )"
                             R"(error: open vhci_driver\n)")))
      << log.text();

  fakes.set("vicc.exit", "2");
  fakes.set("vicc.say",
            "usage: vicc [-h] [-t {iso7816,cryptoflex}]\n"
            "vicc: error: argument -t/--type: invalid choice: 'quorvex'\n");
  ::testing::internal::CaptureStderr();
  auto card = patient_.create_pcsc_process();
  // Fetching the text also ends the capture, so it comes before the ASSERT, which could otherwise
  // return with standard error still redirected.
  const std::string echoed = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(card.has_value());
  // Both lines are kept, in the order printed, so that the line with the cause can be picked from
  // them later.
  EXPECT_EQ(card.error().output(),
            (Lines{"usage: vicc [-h] [-t {iso7816,cryptoflex}]",
                   "vicc: error: argument -t/--type: invalid choice: 'quorvex'"}));
  // The search stops at the opening bracket because the process id that follows is not known here:
  // no handle was returned.
  EXPECT_NE(log.text().find("INFO  tarnwell::process::emulator] vicc["), std::string::npos)
      << log.text();
  EXPECT_NE(echoed.find("vicc: error: argument -t/--type: invalid choice: 'quorvex'\n"),
            std::string::npos)
      << echoed;
}

TEST_F(LinuxProcessExecutorTest, ChattySetUpAndTearDownCommandsDoNotBlock) {
  testing::FakePrograms fakes;
  // Makes the commands print a lot. If nobody emptied their pipe, they would block on it until the
  // time limit ended them with status 124, and both calls below would fail.
  fakes.set("chatty", "");
  auto emulator = executor_.create_webauthn_process();
  ASSERT_TRUE(emulator.has_value()) << log_.text();
  EXPECT_TRUE(executor_.kill_webauthn_process(std::move(*emulator)).has_value()) << log_.text();
}

}  // namespace
}  // namespace tarnwell::process
