/*
 * Runs the commands that start, query and stop an emulator, first as plain functions on a State
 * and then by name through a Gateway. The fixture gives a test its own log capture, fake programs
 * and process manager, so nothing started in one test is still known to the next. Failures come
 * from removing a fake program or from setting its exit code and output; the tests then compare
 * the user's text and ask whether the emulator counts as running. The last test holds a
 * `watch_emulators` call open until a spawn changes the state.
 */
#include "commands/process_management.hpp"

#include <future>

#include <gtest/gtest.h>

#include "gateway/gateway.hpp"
#include "process/process_manager.hpp"
#include "support/fake_programs.hpp"
#include "support/gateway_call.hpp"
#include "support/log_capture.hpp"

namespace tarnwell::commands {
namespace {

using config::CreatableInterface;

// Sits between the level and the message of a log line, so it carries the closing bracket and the
// space itself.
constexpr std::string_view kLine = "tarnwell::commands::process_management] ";

class ProcessManagementTest : public ::testing::Test {
 protected:
  // The newline at the end pins the end of the message: an entry that goes on after the expected
  // text does not match.
  std::string line(std::string_view level, std::string_view message) const {
    return std::string(level) + " " + std::string(kLine) + std::string(message) + "\n";
  }

  // Members are built from the top down and destroyed in reverse, so the capture and the fake
  // programs are there before the process manager is made and until the fixture lets go of it.
  testing::LogCapture log_{"tarnwell=debug"};
  testing::FakePrograms fakes_;
  State state_{nullptr, std::make_shared<process::ProcessManager>(), {}};
};

TEST_F(ProcessManagementTest, StartsQueriesAndStopsAnEmulator) {
  const json::Json null(nullptr);
  EXPECT_EQ(is_interface_process_running(CreatableInterface::Pcsc, state_), json::Json(false));
  EXPECT_EQ(spawn_interface_process(CreatableInterface::Pcsc, state_), null);
  EXPECT_TRUE(log_.contains(line("DEBUG", "Command spawn_interface_process for interface 'Pcsc'")));
  EXPECT_EQ(is_interface_process_running(CreatableInterface::Pcsc, state_), json::Json(true));

  // A second start neither replaces the first emulator nor counts as a success. The user reads a
  // sentence, while the log keeps the error's debug form.
  EXPECT_EQ(spawn_interface_process(CreatableInterface::Pcsc, state_),
            Answer(std::unexpected("Could not spawn process\nThe emulator is running already.")));
  EXPECT_TRUE(log_.contains(line("ERROR", "ProcessAlreadyRunning(Pcsc)"))) << log_.text();

  EXPECT_EQ(kill_interface_process(CreatableInterface::Pcsc, state_), null);
  EXPECT_TRUE(log_.contains(line("DEBUG", "Command kill_interface_process for interface 'Pcsc'")));
  EXPECT_EQ(is_interface_process_running(CreatableInterface::Pcsc, state_), json::Json(false));

  // Stopping what does not run is what the user wanted: no failure.
  EXPECT_EQ(kill_interface_process(CreatableInterface::Pcsc, state_), null);
  // The command answered null, so the error it swallowed is logged at DEBUG and not at ERROR.
  EXPECT_TRUE(log_.contains(line("DEBUG", "ProcessNotRunning(Pcsc)")));

  // The query logs nothing.
  const std::string before = log_.text();
  (void)is_interface_process_running(CreatableInterface::Webauthn, state_);
  // Comparing the whole captured text catches a new line of whatever wording.
  EXPECT_EQ(log_.text(), before);
}

TEST_F(ProcessManagementTest, AMissingEmulatorProgramIsNamedWithItsFix) {
  fakes_.remove_program("softfido");
  EXPECT_EQ(spawn_interface_process(CreatableInterface::Webauthn, state_),
            Answer(std::unexpected("Could not spawn process\nThe FIDO emulator \"softfido\" was "
                                   "not found on PATH: install it, or add its folder to PATH.")));
  // The operating system's own error goes to the log only; the answer above names the program and
  // the remedy instead.
  EXPECT_TRUE(log_.contains(line("ERROR",
                                 "IoError(Os { code: 2, kind: NotFound, message: "
                                 "\"No such file or directory\" })")))
      << log_.text();
  EXPECT_EQ(is_interface_process_running(CreatableInterface::Webauthn, state_), json::Json(false));
}

TEST_F(ProcessManagementTest, AFailedAttachSaysWhatSudoSaidAndWhatToDo) {
  fakes_.set("attach.exit", "1");
  // The newline that ends the program's output must not reach the user: the expected text goes
  // straight from "required" to a full stop.
  fakes_.set("attach.say", "sudo: a password is required\n");
  EXPECT_EQ(spawn_interface_process(CreatableInterface::Webauthn, state_),
            Answer(std::unexpected(
                "Could not spawn process\nUSB/IP attach failed: sudo: a password is required. "
                "sudo refused to run it without a password: install /etc/sudoers.d/tarnwell (from "
                "the package), join the group \"tarnwell\", and log in again.")));
  EXPECT_EQ(is_interface_process_running(CreatableInterface::Webauthn, state_), json::Json(false));
}

TEST_F(ProcessManagementTest, ACardEmulatorThatIsNotInstalledIsNamed) {
  // 127 is the status a shell gives for a command it cannot find. The absence is thus learned from
  // an exit status, yet the user's text has the same form as for a missing softfido.
  fakes_.set("vicc.exit", "127");
  EXPECT_EQ(spawn_interface_process(CreatableInterface::Pcsc, state_),
            Answer(std::unexpected("Could not spawn process\nThe card emulator \"vicc\" was not "
                                   "found on PATH: install it, or add its folder to PATH.")));
  EXPECT_EQ(is_interface_process_running(CreatableInterface::Pcsc, state_), json::Json(false));
}

TEST_F(ProcessManagementTest, RunsThroughTheGatewayUnderTheirNames) {
  gateway::Gateway gateway(state_);
  // Over the gateway the interface is spelled in lower case, unlike the `Pcsc` of the log lines.
  const json::Json pcsc = {{"creatableInterface", "pcsc"}};
  EXPECT_EQ(testing::call(gateway, "spawn_interface_process", pcsc), json::Json(nullptr));
  EXPECT_EQ(testing::call(gateway, "is_interface_process_running", pcsc), json::Json(true));
  EXPECT_EQ(testing::call(gateway, "kill_interface_process", pcsc), json::Json(nullptr));
  EXPECT_EQ(testing::call(gateway, "is_interface_process_running", pcsc), json::Json(false));

  // `cryptoki` is not accepted as a creatable interface, so the call fails on its arguments. Only
  // the start of the message is pinned.
  auto rejected =
      testing::call(gateway, "spawn_interface_process", {{"creatableInterface", "cryptoki"}});
  ASSERT_FALSE(rejected.has_value());
  EXPECT_TRUE(rejected.error().starts_with(
      "invalid args `creatableInterface` for command `spawn_interface_process`: "))
      << rejected.error();
  // Counted over the whole test: the accepted spawn and its kill led to one run together, and the
  // rejected call added none.
  EXPECT_EQ(fakes_.runs("restart"), 1);
}

TEST_F(ProcessManagementTest, WatchEmulatorsAnswersWithTheStateOnceItsGenerationIsNewer) {
  gateway::Gateway gateway(state_);
  // The generation is newer than 0 before anything has been started, so this call is answered
  // without a change.
  const auto now = testing::call(gateway, "watch_emulators", {{"since", 0}});
  ASSERT_TRUE(now.has_value());
  const json::Json off = {{"running", false}, {"restarting", false}, {"reason", nullptr}};
  EXPECT_EQ((*now)["webauthn"], off);
  EXPECT_EQ((*now)["pcsc"], off);
  const auto generation = (*now)["generation"].get<std::uint64_t>();

  // Waits for the change, then tells it.
  std::promise<Answer> later;
  // Passing back the generation just seen asks for something newer, which does not exist yet.
  gateway.invoke("watch_emulators", {{"since", generation}},
                 [&](Answer answer) { later.set_value(std::move(answer)); });
  auto answer = later.get_future();
  // The short wait shows that the call is being held. The ten seconds below are only an upper
  // bound for the answer after the spawn.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ASSERT_TRUE(spawn_interface_process(CreatableInterface::Pcsc, state_).has_value());
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto changed = answer.get();
  ASSERT_TRUE(changed.has_value());
  EXPECT_GT((*changed)["generation"].get<std::uint64_t>(), generation);
  EXPECT_EQ((*changed)["pcsc"]["running"], true);

  // A negative number is refused as a bad argument at once and does not leave a call waiting.
  auto rejected = testing::call(gateway, "watch_emulators", {{"since", -1}});
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error(),
            "invalid args `since` for command `watch_emulators`: invalid type: integer `-1`, "
            "expected a whole number from 0 up");
}

}  // namespace
}  // namespace tarnwell::commands
