// Runs the real start-up of the controller API on the product's port, so its CTest entries hold
// the `tarnwell_port` resource lock.
#include "app/controller_server.hpp"

#include "api/server.hpp"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>

#include "support/http_exchange.hpp"
#include "support/log_capture.hpp"
#include "support/loopback_port.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::app {
namespace {

// The certificate route, the only one asked here, never reaches the repository.
std::shared_ptr<api::SharedState> empty_state() { return std::make_shared<api::SharedState>(); }

TEST(SpawnControllerServer, ServesOnTheProductPort) {
  testing::TempHome home;
  testing::LogCapture log;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    spawn_controller_server(empty_state());
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  // Without our copy of the write end, a child that died before serving reads as end of file.
  ::close(ready[1]);
  char byte;
  const bool serving = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!serving) {
    ::waitpid(child, nullptr, 0);
    FAIL() << "the server did not start";
  }
  const auto reply = testing::get(api::kControllerPort, "/h/certificate_path");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "No certificate found");
  EXPECT_TRUE(log.contains("INFO  tarnwell] Spawning controller server on port 11115...\n"))
      << log.text();
}

// Even a listener that shares ports, which the bind would not notice. (This process and the
// death test's child both have it open, so either may be named.)
TEST(SpawnControllerServer, EndsTheProcessNamingWhoHoldsThePort) {
  const int holder = testing::hold_port(api::kControllerPort, testing::PortSharing::Shared);
  ASSERT_GE(holder, 0) << "port 11115 is in use already";
  EXPECT_EXIT(spawn_controller_server(empty_state()), ::testing::ExitedWithCode(101),
              "^Couldn't bind controller server to port: port 11115 is held by process ([0-9]+) "
              "\\([^)]+\\) of user root: PortHolder \\{ uid: 0, user: \"root\", pid: "
              "Some\\([0-9]+\\), program: \"[^\"]+\" \\}\nStop that program \\(kill [0-9]+\\), "
              "then start Tarnwell again\\.\n$");
  ::close(holder);
}

}  // namespace
}  // namespace tarnwell::app
