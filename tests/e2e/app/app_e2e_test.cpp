// The app end to end in its own web engine: the harness (harness/app_harness_main.cpp) runs the
// user's scenario in a process of its own, since its last step, the tray's "Quit", ends that
// process. This test gives it a home, the fake emulator programs and a communicator, and judges
// what is left once it has ended.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "commands/get_groups.hpp"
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

// A host that accepts connections on the communicator port and never answers: the kernel
// completes each connection into the backlog and nothing ever reads from it. On a loopback
// address of its own, 127.x.y.z picked at random; `address` receives it.
filesystem::File listen_without_answering(std::string& address) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> octet(1, 254);
  for (int attempt = 0; attempt < 20; ++attempt) {
    address = "127." + std::to_string(octet(random)) + "." + std::to_string(octet(random)) + "." +
              std::to_string(octet(random));
    filesystem::File socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(std::stoi(commands::QUORVEX_GRPC_PORT)));
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
        ::listen(socket.fd(), 64) == 0) {
      return socket;
    }
  }
  return filesystem::File();
}

// The log's error lines, but for what the scenario makes fail on purpose: the group fetches (and
// the transport's own line about the refused handshake among them) and the card emulator that
// ends at once.
std::string unexpected_errors(const std::string& log) {
  std::istringstream lines(log);
  std::string line, errors;
  while (std::getline(lines, line)) {
    if (line.find(" ERROR ") == std::string::npos) continue;
    if (line.find("ERROR tarnwell::commands::get_groups] Couldn't get groups: ") !=
            std::string::npos ||
        line.find("ERROR grpc] Handshake failed with fatal error") != std::string::npos ||
        line.find("] the card emulator ended at once, returned: exit status: 127") !=
            std::string::npos ||
        line.find("ERROR tarnwell::commands::process_management] EmulatorEnded(") !=
            std::string::npos) {
      continue;
    }
    errors += line + "\n";
  }
  return errors;
}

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
  // What the user tries besides: another CA's certificate, a file that holds none, and a host
  // that never answers.
  const auto wrong_file = home.path() / "Downloads" / "wrong-ca.pem";
  std::ofstream(wrong_file) << CertificateAuthority("Another CA").certificate_pem();
  const auto garbage_file = home.path() / "Downloads" / "garbage.pem";
  std::ofstream(garbage_file) << "This is not a certificate.\n";
  std::string silent_host;
  const auto silent = listen_without_answering(silent_host);
  ASSERT_TRUE(silent.is_open());

  const auto out = home.path() / "harness.out";
  const auto err = home.path() / "harness.err";
  const auto status = run_harness(
      {TARNWELL_E2E_HARNESS, host, ca_file.string(), wrong_file.string(), garbage_file.string(),
       silent_host, fakes.directory().string(), TARNWELL_E2E_SCREENSHOTS},
      out, err, 150s);
  const std::string log = read_file(home.controller_directory() / "logs.txt");
  const std::string output = read_file(out) + read_file(err);
  ASSERT_EQ(status, 0) << output << "\n--- logs.txt:\n" << log;
  ASSERT_NE(output.find("e2e: scenario passed\n"), std::string::npos) << output;
  // The measured delay of the loading state, for the test's log.
  if (const auto at = output.find("e2e: \"Loading groups"); at != std::string::npos) {
    std::printf("%s\n", output.substr(at, output.find('\n', at) - at).c_str());
  }

  // One FIDO emulator with its attachment, one card emulator after the pcscd restart; "Quit"
  // detached the FIDO device, and nothing the app started runs on.
  const auto softfido = fakes.lines("softfido.runs");
  const auto vicc = fakes.lines("vicc.runs");
  ASSERT_EQ(softfido.size(), 1u);
  // The second card emulator is the one told to end at once, as a missing program does.
  ASSERT_EQ(vicc.size(), 2u);
  EXPECT_EQ(fakes.runs("attach"), 1);
  EXPECT_EQ(fakes.runs("restart"), 2);
  EXPECT_EQ(fakes.runs("detach"), 1);
  EXPECT_FALSE(is_running(std::stoi(softfido[0]))) << "softfido " << softfido[0];
  EXPECT_FALSE(is_running(std::stoi(vicc[0]))) << "vicc " << vicc[0];
  EXPECT_FALSE(is_running(std::stoi(vicc[1]))) << "vicc " << vicc[1];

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
  EXPECT_EQ(unexpected_errors(log), "") << log;
  // The certificate stored is the file applied, byte for byte, whatever was tried after it.
  std::string stored_name = host;
  std::replace(stored_name.begin(), stored_name.end(), '.', '_');
  EXPECT_EQ(
      read_file(home.controller_directory() / "certificates" / (stored_name + "_certificate.pem")),
      ca.certificate_pem());
}

}  // namespace
}  // namespace tarnwell::testing::e2e
