// The app end to end in its own web engine: the harness (harness/app_harness_main.cpp) runs the
// user's scenario in a process of its own, since its last step, the tray's "Quit", ends that
// process. This test gives it a home, the fake emulator programs and a communicator, and judges
// what is left once it has ended.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "communicator/test_communicator/test_communicator.hpp"
#include "e2e/test_communicator_program/served_groups.hpp"
#include "support/child_processes.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace tarnwell::testing::e2e {
namespace {

using namespace std::chrono_literals;

// Ends, when the test does, the emulators that a failed run left behind (the fakes run on for
// a long time otherwise).
struct EmulatorSweep {
  const FakePrograms& fakes;
  ~EmulatorSweep() {
    for (const char* run : {"softfido.runs", "vicc.runs"}) {
      for (const auto& line : fakes.lines(run)) {
        if (const pid_t pid = std::stoi(line); is_running(pid)) ::kill(pid, SIGKILL);
      }
    }
  }
};

// Runs the harness to its end, with its output in files; the exit status, or none when it was
// still running after `timeout` (it is killed then).
std::optional<int> run_harness(const std::vector<std::string>& args,
                               const std::filesystem::path& out, const std::filesystem::path& err,
                               std::chrono::seconds timeout) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  const auto status = wait_for_exit(pid, timeout);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return status;
}

TEST(AppEndToEnd, ConfiguresEveryInterfaceInThePageAndQuitsWithNoEmulatorLeft) {
  TempHome home;
  FakePrograms fakes;
  EmulatorSweep sweep{fakes};
  CertificateAuthority ca("Tarnwell end-to-end CA");
  std::vector<quorvex::Group> groups;
  for (const auto& group : served_groups()) {
    groups.push_back(make_group(group.identifier, group.name, group.key_type));
  }
  std::string host;
  auto communicator = start_on_communicator_port(ca, groups, host);
  ASSERT_NE(communicator, nullptr);
  // A file the user picks in the dialog, outside the app's own folder.
  const auto ca_file = home.path() / "Downloads" / "communicator-ca.pem";
  std::filesystem::create_directories(ca_file.parent_path());
  std::ofstream(ca_file) << ca.certificate_pem();

  const auto out = home.path() / "harness.out";
  const auto err = home.path() / "harness.err";
  const auto status = run_harness(
      {TARNWELL_E2E_HARNESS, host, ca_file.string(), TARNWELL_E2E_SCREENSHOTS}, out, err, 150s);
  const std::string log = read_file(home.controller_directory() / "logs.txt");
  const std::string output = read_file(out) + read_file(err);
  ASSERT_EQ(status, 0) << output << "\n--- logs.txt:\n" << log;
  ASSERT_NE(output.find("e2e: scenario passed\n"), std::string::npos) << output;

  // One FIDO emulator with its attachment, one card emulator after the pcscd restart; "Quit"
  // detached the FIDO device, and nothing the app started runs on.
  const auto softfido = fakes.lines("softfido.runs");
  const auto vicc = fakes.lines("vicc.runs");
  ASSERT_EQ(softfido.size(), 1u);
  ASSERT_EQ(vicc.size(), 1u);
  EXPECT_EQ(fakes.runs("attach"), 1);
  EXPECT_EQ(fakes.runs("restart"), 1);
  EXPECT_EQ(fakes.runs("detach"), 1);
  EXPECT_FALSE(is_running(std::stoi(softfido[0]))) << "softfido " << softfido[0];
  EXPECT_FALSE(is_running(std::stoi(vicc[0]))) << "vicc " << vicc[0];

  for (const std::string& line : {
           std::string("INFO  tarnwell] Spawning controller server on port 11115...\n"),
           "INFO  tarnwell::process::process_manager] process for interface Webauthn has been "
           "spawned with PID " +
               softfido[0] + "\n",
           "INFO  tarnwell::process::process_manager] process for interface Pcsc has been "
           "spawned with PID " +
               vicc[0] + "\n",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "--- logs.txt:\n" << log;
  }
  EXPECT_EQ(log.find(" ERROR "), std::string::npos) << log;
}

}  // namespace
}  // namespace tarnwell::testing::e2e
