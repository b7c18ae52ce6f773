#include "process/setup_checks.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace tarnwell::process {
namespace {

using check::Status;

// A fake system: programs in `bin` (PATH) and `sbin` (the system path), files under `root`, and
// the answers of the runner by the command line it is given.
class FakeSystem {
 public:
  FakeSystem() {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(sbin());
  }

  std::filesystem::path bin() const { return directory_.path() / "bin"; }
  std::filesystem::path sbin() const { return directory_.path() / "sbin"; }
  std::filesystem::path root() const { return directory_.path() / "root"; }

  void program(const std::filesystem::path& where, const std::string& name,
               bool executable = true) {
    const auto path = where / name;
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  }
  void file(const std::string& absolute) {
    const auto path = root() / std::filesystem::path(absolute).relative_path();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "";
  }

  SetupInputs inputs() const {
    SetupInputs inputs;
    inputs.path = "/nonexistent:" + bin().string();
    inputs.system_path = sbin().string();
    inputs.root = root();
    inputs.group = group;
    inputs.run = [this](const std::vector<std::string>& argv) -> std::optional<int> {
      std::string line;
      for (const auto& word : argv) line += (line.empty() ? "" : " ") + word;
      ran.push_back(line);
      const auto found = answers.find(line);
      if (found == answers.end()) return 1;
      return found->second;
    };
    return inputs;
  }

  GroupFacts group;
  std::map<std::string, std::optional<int>> answers;
  mutable std::vector<std::string> ran;

 private:
  testing::TempDirectory directory_{"tarnwell-setup-"};
};

check::Outcome outcome(const std::vector<check::Outcome>& outcomes, const std::string& name) {
  for (const auto& o : outcomes) {
    if (o.name == name) return o;
  }
  ADD_FAILURE() << "no outcome " << name;
  return {};
}

const std::string kAttach = "sudo -n -l usbip attach --remote 127.0.0.1 --busid 1-1";
const std::string kDetach = "sudo -n -l usbip detach -p 00";
const std::string kRestart = "sudo -n -l systemctl restart pcscd";
const std::string kUnit = "systemctl list-unit-files --no-pager pcscd.service";

TEST(SetupChecksTest, ABareSystemFailsEachCheckWithItsFix) {
  FakeSystem system;
  const auto outcomes = check_setup(system.inputs());
  ASSERT_EQ(outcomes.size(), 13u);
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.status, Status::Failed) << o.name;
    EXPECT_FALSE(o.fix.empty()) << o.name;
  }
  EXPECT_EQ(outcome(outcomes, "usbip installed").fix, "sudo apt-get install usbip");
  EXPECT_EQ(outcome(outcomes, "vhci-hcd loaded").fix, "sudo modprobe vhci-hcd");
  EXPECT_EQ(outcome(outcomes, "sudo usbip detach -p 00").fix, "sudo apt-get install usbip");
  EXPECT_EQ(outcome(outcomes, "user in group tarnwell").fix, "sudo adduser \"$USER\" tarnwell");
}

TEST(SetupChecksTest, AFullSetUpIsAllOk) {
  FakeSystem system;
  system.program(system.bin(), "softfido");
  system.program(system.bin(), "vicc");
  system.program(system.sbin(), "usbip");
  system.program(system.sbin(), "pcscd");
  system.file(kModulePath);
  system.file(std::string(kVhciDriverPath) + "/bind");
  system.answers = {{kAttach, 0}, {kDetach, 0}, {kRestart, 0}, {kUnit, 0}};
  system.group = {true, true, true};

  const auto outcomes = check_setup(system.inputs());
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.status, Status::Ok) << o.name << ": " << o.detail;
    EXPECT_TRUE(o.fix.empty()) << o.name;
  }
  EXPECT_EQ(outcome(outcomes, "softfido on PATH").detail, (system.bin() / "softfido").string());
  // The sudo rule is asked about, never used: each line only with -n -l.
  for (const auto& line : system.ran) {
    if (line.starts_with("sudo")) {
      EXPECT_TRUE(line.starts_with("sudo -n -l ")) << line;
    }
  }
}

// One changed input at a time against the full set-up.
TEST(SetupChecksTest, EachInputTurnsItsOwnLine) {
  struct Case {
    std::string what;
    std::function<void(FakeSystem&)> change;
    std::string name;
    Status status;
    std::vector<std::string> interfaces;
    // Lines that are not ok afterwards: the group's facts build on each other.
    std::size_t turned = 1;
  };
  const std::vector<Case> cases = {
      {"vicc not executable",
       [](FakeSystem& s) { s.program(s.bin(), "vicc", false); },
       "vicc on PATH",
       Status::Failed,
       {"pcsc"}},
      {"softfido only in sbin",
       [](FakeSystem& s) {
         std::filesystem::remove(s.bin() / "softfido");
         s.program(s.sbin(), "softfido");
       },
       "softfido on PATH",
       Status::Failed,
       {"webauthn"}},
      {"usbip on PATH, not sbin",
       [](FakeSystem& s) {
         std::filesystem::remove(s.sbin() / "usbip");
         s.program(s.bin(), "usbip");
       },
       "usbip installed",
       Status::Ok,
       {"webauthn"}},
      {"unit unknown",
       [](FakeSystem& s) { s.answers[kUnit] = 1; },
       "pcscd service",
       Status::Failed,
       {"pcsc"}},
      {"systemctl cannot run",
       [](FakeSystem& s) { s.answers[kUnit] = std::nullopt; },
       "pcscd service",
       Status::Failed,
       {"pcsc"}},
      {"sudo asks a password",
       [](FakeSystem& s) { s.answers[kRestart] = 1; },
       "sudo systemctl restart pcscd",
       Status::Failed,
       {"pcsc"}},
      {"sudo refuses detach",
       [](FakeSystem& s) { s.answers[kDetach] = 1; },
       "sudo usbip detach -p 00",
       Status::Failed,
       {"webauthn"}},
      {"group missing",
       [](FakeSystem& s) { s.group = {}; },
       "group tarnwell",
       Status::Failed,
       {"webauthn", "pcsc"},
       3},
      {"joined, not logged in again",
       [](FakeSystem& s) { s.group.in_login = false; },
       "group in this login",
       Status::Warning,
       {"webauthn", "pcsc"}},
      {"not joined",
       [](FakeSystem& s) {
         s.group = {true, false, false};
       },
       "group in this login",
       Status::Failed,
       {"webauthn", "pcsc"},
       2},
  };
  for (const auto& c : cases) {
    FakeSystem system;
    system.program(system.bin(), "softfido");
    system.program(system.bin(), "vicc");
    system.program(system.sbin(), "usbip");
    system.program(system.sbin(), "pcscd");
    system.file(kModulePath);
    system.file(std::string(kVhciDriverPath) + "/bind");
    system.answers = {{kAttach, 0}, {kDetach, 0}, {kRestart, 0}, {kUnit, 0}};
    system.group = {true, true, true};
    c.change(system);
    const auto outcomes = check_setup(system.inputs());
    const auto o = outcome(outcomes, c.name);
    EXPECT_EQ(o.status, c.status) << c.what << ": " << o.detail;
    EXPECT_EQ(o.interfaces, c.interfaces) << c.what;
    EXPECT_EQ(o.fix.empty(), c.status == Status::Ok) << c.what;
    std::size_t not_ok = 0;
    for (const auto& each : outcomes) not_ok += each.status != Status::Ok;
    EXPECT_EQ(not_ok, c.status == Status::Ok ? 0u : c.turned)
        << c.what << ": only its own lines turn";
  }
}

TEST(SetupChecksTest, FindProgramSkipsEmptyEntriesAndFolders) {
  FakeSystem system;
  std::filesystem::create_directories(system.bin() / "softfido");  // a folder, not a program
  EXPECT_EQ(find_program("softfido", "::" + system.bin().string()), std::nullopt);
  system.program(system.sbin(), "softfido");
  EXPECT_EQ(find_program("softfido", system.bin().string() + "::" + system.sbin().string()),
            system.sbin() / "softfido");
  EXPECT_EQ(find_program("softfido", ""), std::nullopt);
}

}  // namespace
}  // namespace tarnwell::process
