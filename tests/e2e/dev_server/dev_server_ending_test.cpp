// tarnwell-dev ended from outside leaves no emulator, nor anything an emulator started.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_processes.hpp"
#include "support/fake_programs.hpp"
#include "support/keep_alive_client.hpp"
#include "support/loopback_port.hpp"
#include "support/temp_home.hpp"

// Each case starts tarnwell-dev, has it switch two fake emulators on over HTTP, sends it one
// signal and checks that no recorded process is still running. The fakes write down their process
// ids, so the test can look for them once their parent is gone. The home and the fakes belong to
// the fixture, so a second start within one case meets what the first left behind.
extern char** environ;

namespace tarnwell::testing {
namespace {

struct Ending {
  const char* name;
  int signal;
};

// GoogleTest finds this by argument-dependent lookup and shows the name instead of the struct's
// raw bytes.
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class DevServerEndingTest : public ::testing::TestWithParam<Ending> {
 protected:
  DevServerEndingTest() {
    std::filesystem::create_directories(ui_);
    std::ofstream(ui_ / "index.html") << "<!doctype html>";
    // Wrappers without `exec`: each emulator starts a helper and waits for it.
    fakes_.set("softfido.fork", "");
    fakes_.set("vicc.fork", "");
  }

  // Starts tarnwell-dev and has it switch both emulators on.
  pid_t start_with_emulators() {
    const std::uint16_t port = free_port();
    const std::string port_text = std::to_string(port);
    std::vector<const char*> argv = {
        TARNWELL_DEV_EXECUTABLE, "--port", port_text.c_str(), "--ui", ui_.c_str(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) !=
        0) {
      ADD_FAILURE() << "tarnwell-dev did not start";
      return -1;
    }
    KeepAliveClient client(port);
    // Up to 1000 tries with 10 ms pauses, so at least ten seconds before giving up; the posts
    // below then report the failure.
    for (int i = 0; i < 1000 && !client.get("/"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const char* interface : {"webauthn", "pcsc"}) {
      auto reply =
          client.post("/invoke", std::string(R"({"cmd":"spawn_interface_process",)") +
                                     R"("args":{"creatableInterface":")" + interface + R"("}})");
      // Not fatal, so the caller still gets the pid and can end the process.
      EXPECT_TRUE(reply && reply->body == R"({"ok":null})") << interface;
    }
    return pid;
  }

  std::vector<pid_t> recorded(std::initializer_list<const char*> runs) const {
    std::vector<pid_t> pids;
    for (const char* run : runs) {
      for (const auto& line : fakes_.lines(run)) pids.push_back(std::stoi(line));
    }
    return pids;
  }

  // Declared before `ui_`, whose initializer reads its path.
  TempHome home_;
  FakePrograms fakes_;
  std::filesystem::path ui_ = home_.path() / "ui";
};

TEST_P(DevServerEndingTest, LeavesNoEmulatorNorItsHelpers) {
  const pid_t dev = start_with_emulators();
  ASSERT_GT(dev, 0);
  const auto helpers = recorded({"softfido.helpers", "vicc.helpers"});
  // Without this, an empty list would let the checks on helpers pass with nothing checked.
  ASSERT_EQ(helpers.size(), 2u);
  ::kill(dev, GetParam().signal);
  const auto status = wait_for_exit(dev, std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value()) << "tarnwell-dev did not end";
  // SIGTERM (15) gives 143 and SIGINT (2) gives 130. SIGKILL cannot be caught, so its 137 has to
  // come from how `wait_for_exit` reports a death by signal.
  EXPECT_EQ(*status, 128 + GetParam().signal);
  if (GetParam().signal == SIGKILL) {
    // Killed, it could stop nothing: the next start ends what is left.
    for (pid_t helper : helpers) EXPECT_TRUE(is_running(helper)) << helper;
    const pid_t next = start_with_emulators();
    ::kill(next, SIGTERM);
    EXPECT_TRUE(wait_for_exit(next, std::chrono::seconds(20)).has_value());
  } else {
    EXPECT_EQ(fakes_.runs("detach"), 1);
  }
  // Read afresh, so after SIGKILL the processes of both starts are covered.
  for (pid_t pid : recorded({"softfido.runs", "vicc.runs", "softfido.helpers", "vicc.helpers"})) {
    EXPECT_FALSE(is_running(pid)) << pid;
  }
}

// The names become test name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Signals, DevServerEndingTest,
                         ::testing::Values(Ending{"Sigterm", SIGTERM}, Ending{"Sigint", SIGINT},
                                           Ending{"Sigkill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwell::testing
