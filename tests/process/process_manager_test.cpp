#include "process/process_manager.hpp"

#include <future>
#include <latch>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/debug_form.hpp"
#include "support/child_processes.hpp"
#include "support/fake_executor.hpp"
#include "support/fake_programs.hpp"
#include "support/log_capture.hpp"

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
  Script script_;
  std::unique_ptr<ProcessManager> manager_ =
      std::make_unique<ProcessManager>(std::make_unique<FakeExecutor>(script_));
};

constexpr CreatableInterface kBoth[] = {CreatableInterface::Pcsc, CreatableInterface::Webauthn};

TEST_F(ProcessManagerTest, StartsEachInterfaceOnceAndStopsIt) {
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

    EXPECT_EQ(manager_->spawn_process(interface),
              Result(std::unexpected(ProcessManagerError::process_already_running(interface))));
    EXPECT_EQ(script_.starts, 1);
    EXPECT_EQ(child_processes(), std::vector<pid_t>{pid});
    EXPECT_FALSE(testing::is_zombie(pid));

    ASSERT_TRUE(manager_->kill_process(interface).has_value());
    EXPECT_FALSE(manager_->is_process_running(interface));
    EXPECT_EQ(child_processes(), std::vector<pid_t>{});
    EXPECT_EQ(script_.webauthn_kills, interface == CreatableInterface::Webauthn ? 1 : 0);
    EXPECT_EQ(manager_->kill_process(interface),
              Result(std::unexpected(ProcessManagerError::process_not_running(interface))));
    script_.starts = 0;
  }
}

TEST_F(ProcessManagerTest, AFailedStartRegistersNothing) {
  const auto error = ProcessManagerError::io_error({ENOENT, std::system_category()});
  script_.create_error = error;
  EXPECT_EQ(manager_->spawn_process(CreatableInterface::Pcsc), Result(std::unexpected(error)));
  EXPECT_FALSE(manager_->is_process_running(CreatableInterface::Pcsc));
  EXPECT_FALSE(log_.contains("has been spawned"));

  script_.create_error.reset();
  EXPECT_TRUE(manager_->spawn_process(CreatableInterface::Pcsc).has_value());
}

TEST_F(ProcessManagerTest, AFailedStopStillUnregistersTheInterface) {
  script_.kill_webauthn_error = ProcessManagerError::interface_emulation_error();
  ASSERT_TRUE(manager_->spawn_process(CreatableInterface::Webauthn).has_value());
  EXPECT_EQ(manager_->kill_process(CreatableInterface::Webauthn),
            Result(std::unexpected(ProcessManagerError::interface_emulation_error())));
  EXPECT_FALSE(manager_->is_process_running(CreatableInterface::Webauthn));
  EXPECT_TRUE(manager_->spawn_process(CreatableInterface::Webauthn).has_value());
}

TEST_F(ProcessManagerTest, AStartUnderWayRefusesAnotherAndBlocksNothingElse) {
  // The start under way either succeeds or fails; either way its slot ends up right.
  for (bool start_fails : {false, true}) {
    script_.create_error.reset();
    if (start_fails) script_.create_error = ProcessManagerError::interface_emulation_error();
    script_.hold();
    auto first = std::async(std::launch::async,
                            [&] { return manager_->spawn_process(CreatableInterface::Webauthn); });
    script_.wait_until_held();

    EXPECT_EQ(manager_->spawn_process(CreatableInterface::Webauthn),
              Result(std::unexpected(
                  ProcessManagerError::process_already_running(CreatableInterface::Webauthn))));
    EXPECT_FALSE(manager_->is_process_running(CreatableInterface::Webauthn));
    EXPECT_EQ(manager_->kill_process(CreatableInterface::Webauthn),
              Result(std::unexpected(
                  ProcessManagerError::process_not_running(CreatableInterface::Webauthn))));
    EXPECT_TRUE(manager_->terminate_all_processes().has_value());

    script_.let_go();
    EXPECT_EQ(first.get().has_value(), !start_fails);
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
  EXPECT_TRUE(manager_->spawn_process(CreatableInterface::Pcsc).has_value());
  EXPECT_TRUE(manager_->is_process_running(CreatableInterface::Pcsc));
  EXPECT_TRUE(manager_->kill_process(CreatableInterface::Pcsc).has_value());
  script_.let_go();
  EXPECT_TRUE(webauthn.get().has_value());
}

TEST_F(ProcessManagerTest, TerminateAllStopsEveryRegisteredEmulator) {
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
  EXPECT_FALSE(manager_->is_process_running(CreatableInterface::Webauthn));
}

TEST_F(ProcessManagerTest, EndOfLifeStopsEveryEmulatorDespiteFailures) {
  script_.kill_webauthn_error = ProcessManagerError::interface_emulation_error();
  for (CreatableInterface interface : kBoth) ASSERT_TRUE(manager_->spawn_process(interface));
  manager_.reset();
  EXPECT_EQ(script_.webauthn_kills, 1);
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
  EXPECT_FALSE(log_.contains("ERROR"));
}

TEST_F(ProcessManagerTest, AnEmulatorThatEndedByItselfCountsUntilItIsStopped) {
  script_.emulator = Command{"true", {}, {}};
  for (CreatableInterface interface : kBoth) {
    ASSERT_TRUE(manager_->spawn_process(interface).has_value());
    const pid_t pid = script_.last_pid;
    while (!testing::is_zombie(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(manager_->is_process_running(interface));
    EXPECT_TRUE(manager_->kill_process(interface).has_value());
    EXPECT_EQ(child_processes(), std::vector<pid_t>{});
  }
}

// With the Linux executor and the fake emulator programs.
class ProcessManagerWithEmulatorsTest : public ::testing::Test {
 protected:
  testing::LogCapture log_{"tarnwell=debug"};
  testing::FakePrograms fakes_;
  ProcessManager manager_;
};

TEST_F(ProcessManagerWithEmulatorsTest, EightStartsAtOnceLeaveExactlyOneEmulator) {
  fakes_.set("restart.sleep", "0.3");  // keeps the first start under way while the others come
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

}  // namespace
}  // namespace tarnwell::process
