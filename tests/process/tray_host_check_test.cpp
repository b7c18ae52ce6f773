/*
 * Checks how check_tray_host rates a yes, a no and a reason for not knowing, and that
 * ask_tray_host gives such a reason when there is no session bus.
 */
#include "process/tray_host_check.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace tarnwell::process {
namespace {

TEST(TrayHostCheckTest, AMissingHostIsAWarningWithItsFix) {
  EXPECT_EQ(check_tray_host(true).status, check::Status::Ok);
  for (const TrayHostAnswer& answer : {TrayHostAnswer(false), TrayHostAnswer("no session bus")}) {
    const auto outcome = check_tray_host(answer);
    EXPECT_EQ(outcome.status, check::Status::Warning);
    EXPECT_FALSE(outcome.fix.empty());
  }
}

TEST(TrayHostCheckTest, WithoutASessionBusNothingIsStarted) {
  const testing::ScopedEnvironmentVariable no_address("DBUS_SESSION_BUS_ADDRESS", "");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // With no address set, D-Bus clients commonly fall back to a socket in the runtime folder, so
  // that must lead nowhere too.
  const testing::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", "/nonexistent");
  const auto answer = ask_tray_host();
  ASSERT_TRUE(std::holds_alternative<std::string>(answer));
  EXPECT_EQ(std::get<std::string>(answer), "no session bus");
}

}  // namespace
}  // namespace tarnwell::process
