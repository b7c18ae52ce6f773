/*
 * Runs check_setup and find_program against a made-up machine in a temporary directory, so results
 * do not depend on the computer running the tests. A FakeSystem holds program files, a file tree,
 * the user's facts and prepared command answers; inputs() packs them into the SetupInputs that
 * check_setup takes. Tests start from an empty system or from complete(), change something, run
 * the checks and look outcomes up by name. Commands go to a runner that answers from a table and
 * logs each line, and asked_sudo() reads that log. The runner refers back to its FakeSystem, which
 * must therefore outlive the inputs.
 */
#include "process/setup_checks.hpp"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace tarnwell::process {
namespace {

using check::Status;

// A fake system: programs in `bin` (PATH) and `sbin` (the system path), files under `root`, the
// user, and the answers of the runner by the command line it is given.
class FakeSystem {
 public:
  // The folders are made up front because program() does not create them, and a stream opened in a
  // missing folder would fail without a word.
  FakeSystem() {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(sbin());
    std::filesystem::create_directories(root());
  }

  std::filesystem::path bin() const { return directory_.path() / "bin"; }
  std::filesystem::path sbin() const { return directory_.path() / "sbin"; }
  std::filesystem::path root() const { return directory_.path() / "root"; }
  // The runner matches whole command lines, so this key carries the full path under `bin`, where
  // complete() puts vicc.
  std::string vicc_help() const { return (bin() / "vicc").string() + " --help"; }

  // The script's content does not matter, since commands go to the runner and only the file's
  // presence and mode count. Calling this again for an existing program sets its mode anew, which
  // is how a case takes away the executable bit.
  void program(const std::filesystem::path& where, const std::string& name,
               bool executable = true) {
    const auto path = where / name;
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  }
  // Takes the path as a real system would have it: "/etc/modules-load.d/usbip.conf" becomes
  // root/etc/modules-load.d/usbip.conf. Missing parent folders are created, so writing a file
  // inside a folder also creates that folder.
  void file(const std::string& absolute, const std::string& content = "") {
    const auto path = under_root(absolute);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }
  // Removes a folder with all it holds, so removing kVhciDriverPath takes its "bind" file along.
  void remove(const std::string& absolute) { std::filesystem::remove_all(under_root(absolute)); }

  // Everything a working set-up has, for a user "alice" in the group.
  void complete() {
    program(bin(), "softfido");
    program(bin(), "vicc");
    program(sbin(), "usbip");
    program(sbin(), "pcscd");
    program(sbin(), "sudo");
    program(sbin(), "systemctl");
    file(kModulePath);
    file(std::string(kVhciDriverPath) + "/bind");
    // The comment line, the other module and the blanks around vhci-hcd are deliberate: the module
    // must still be found as listed for boot.
    file("/etc/modules-load.d/usbip.conf", "# USB/IP\nusbip-core\n vhci-hcd \n");
    file(kVpcdDriverPath);
    file(kVpcdReaderConfPath);
    file(std::string(kSystemdRunPath) + "/.keep");
    // Each answer is an exit code and the output. Assigning the map drops earlier answers, so a
    // test has to change answers after complete(), not before.
    answers = {{kAttach, {0, ""}},
               {kDetach, {0, ""}},
               {kRestart, {0, ""}},
               {kUnit, {0, ""}},
               {vicc_help(), {0, "usage: vicc [-h] [-t {iso7816,cryptoflex,quorvex}]\n"}}};
    group = {true, true, true};
  }

  // User, group and paths are copied as they are now, so later changes to them need a new call.
  // `answers` and `ran` are reached through `this` and stay live.
  SetupInputs inputs() const {
    SetupInputs inputs;
    // The search has to get past a folder that does not exist before it reaches `bin`. `sbin` is
    // left out, so a program there is found only by checks that also look in the system path.
    inputs.path = "/nonexistent:" + bin().string();
    inputs.system_path = sbin().string();
    inputs.root = root();
    inputs.uid = uid;
    inputs.user_name = user_name;
    inputs.group = group;
    inputs.run = [this](const std::vector<std::string>& argv) -> RunResult {
      std::string line;
      // Joins the words with single spaces: {"sudo", "-n", "-l", "usbip", "detach", "-p", "00"}
      // becomes exactly kDetach.
      for (const auto& word : argv) line += (line.empty() ? "" : " ") + word;
      // Logged before the lookup, so that commands without a prepared answer show up in `ran` too.
      ran.push_back(line);
      const auto found = answers.find(line);
      // A command nobody prepared fails with exit code 1 and no output, so a changed command line
      // cannot pass by accident.
      if (found == answers.end()) return {1, ""};
      return found->second;
    };
    return inputs;
  }

  // These keys must equal the command lines check_setup runs, word for word. With sudo, -l asks
  // whether a command is allowed without running it, and -n makes it fail instead of prompting for
  // a password.
  static const inline std::string kAttach =
      "sudo -n -l usbip attach --remote 127.0.0.1 --busid 1-1";
  static const inline std::string kDetach = "sudo -n -l usbip detach -p 00";
  static const inline std::string kRestart = "sudo -n -l systemctl restart pcscd";
  static const inline std::string kUnit = "systemctl list-unit-files --no-pager pcscd.service";

  uid_t uid = 1000;
  std::string user_name = "alice";
  GroupFacts group;
  std::map<std::string, RunResult> answers;
  // Mutable because the runner made by the const inputs() appends to it. It is not cleared between
  // runs on the same system.
  mutable std::vector<std::string> ran;

 private:
  std::filesystem::path under_root(const std::string& absolute) const {
    // Joining an absolute path with `/` would discard root() and yield the real path, so the
    // leading slash must go first. Without this, file() and remove() would act on the real
    // machine.
    return root() / std::filesystem::path(absolute).relative_path();
  }
  testing::TempDirectory directory_{"tarnwell-setup-"};
};

// An unknown name marks the test as failed but returns an empty outcome, so the remaining
// expectations still run.
check::Outcome outcome(const std::vector<check::Outcome>& outcomes, const std::string& name) {
  for (const auto& o : outcomes) {
    if (o.name == name) return o;
  }
  ADD_FAILURE() << "no outcome " << name;
  return {};
}

bool asked_sudo(const FakeSystem& system) {
  for (const auto& line : system.ran) {
    if (line.starts_with("sudo")) return true;
  }
  return false;
}

TEST(SetupChecksTest, ABareSystemFailsEachCheckWithItsFixNamingTheAccount) {
  FakeSystem system;
  const auto outcomes = check_setup(system.inputs());
  // An empty list would pass the loop below unnoticed, so the count is asserted first. It has to
  // change whenever a check is added or dropped.
  ASSERT_EQ(outcomes.size(), 14u);
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.status, Status::Failed) << o.name;
    EXPECT_FALSE(o.fix.empty()) << o.name;
  }
  EXPECT_EQ(outcome(outcomes, "usbip installed").fix, "sudo apt-get install usbip");
  EXPECT_EQ(outcome(outcomes, "vhci-hcd loaded").fix,
            "sudo modprobe vhci-hcd, and for every boot: echo vhci-hcd | sudo tee "
            "/etc/modules-load.d/vhci-hcd.conf");
  EXPECT_EQ(outcome(outcomes, "pcscd virtual reader").fix, "sudo apt-get install vsmartcard-vpcd");
  // An ordinary user is sent to an administrator here; root gets the install command itself, as
  // the root test below shows.
  EXPECT_EQ(outcome(outcomes, "sudo usbip detach -p 00").fix, "Have an administrator install sudo");
  EXPECT_EQ(outcome(outcomes, "user in group tarnwell").fix, "sudo adduser alice tarnwell");
  EXPECT_FALSE(asked_sudo(system));
}

TEST(SetupChecksTest, AFullSetUpIsAllOk) {
  FakeSystem system;
  system.complete();
  const auto outcomes = check_setup(system.inputs());
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.status, Status::Ok) << o.name << ": " << o.detail;
    EXPECT_TRUE(o.fix.empty()) << o.name;
  }
  EXPECT_EQ(outcome(outcomes, "softfido on PATH").detail, (system.bin() / "softfido").string());
  EXPECT_EQ(outcome(outcomes, "vicc on PATH").detail,
            (system.bin() / "vicc").string() + " (card type \"quorvex\")");
  // The sudo rule is asked about, never used: each line only with -n -l.
  for (const auto& line : system.ran) {
    if (line.starts_with("sudo")) {
      EXPECT_TRUE(line.starts_with("sudo -n -l ")) << line;
    }
  }
}

// One changed input at a time against the full set-up.
TEST(SetupChecksTest, EachInputTurnsItsOwnLines) {
  struct Case {
    std::string what;
    std::function<void(FakeSystem&)> change;
    std::string name;
    Status status;
    std::string detail;
    // Lines that are not ok afterwards: some facts build on each other.
    std::size_t turned = 1;
  };
  const std::vector<Case> cases = {
      {"vicc not executable", [](FakeSystem& s) { s.program(s.bin(), "vicc", false); },
       "vicc on PATH", Status::Failed, "not found"},
      {"vicc without the card type",
       [](FakeSystem& s) {
         s.answers[s.vicc_help()] = {0, "usage: vicc [-h] [-t {iso7816,cryptoflex,ePass,nPA}]\n"};
       },
       "vicc on PATH", Status::Failed, "offers no card type \"quorvex\""},
      {"vicc's help hangs",
       [](FakeSystem& s) {
         // No exit code means that the command did not finish in time. The runner returns at once,
         // so the test does not wait the 5 seconds.
         s.answers[s.vicc_help()] = {std::nullopt, ""};
       },
       "vicc on PATH", Status::Warning, "whose help did not answer within 5 seconds"},
      {"softfido only in sbin",
       [](FakeSystem& s) {
         // softfido counts only on the user's PATH, so a copy in `sbin` does not help. The next
         // case shows that usbip is accepted from either place.
         std::filesystem::remove(s.bin() / "softfido");
         s.program(s.sbin(), "softfido");
       },
       "softfido on PATH", Status::Failed, "not found"},
      {"usbip on PATH, not sbin",
       [](FakeSystem& s) {
         std::filesystem::remove(s.sbin() / "usbip");
         s.program(s.bin(), "usbip");
       },
       "usbip installed", Status::Ok, ""},
      {"vhci-hcd loaded, not at boot",
       [](FakeSystem& s) { s.remove("/etc/modules-load.d/usbip.conf"); }, "vhci-hcd loaded",
       Status::Warning, "loaded now, but not at boot"},
      {"vhci-hcd listed for boot, not loaded", [](FakeSystem& s) { s.remove(kVhciDriverPath); },
       "vhci-hcd loaded", Status::Failed, "not loaded (listed for the next boot)"},
      {"no virtual reader", [](FakeSystem& s) { s.remove(kVpcdDriverPath); },
       "pcscd virtual reader", Status::Failed, "no virtual reader (vpcd) for pcscd"},
      {"unit unknown",
       [](FakeSystem& s) {
         s.answers[FakeSystem::kUnit] = {1, ""};
       },
       "pcscd service", Status::Failed, "pcscd.service unknown to systemd"},
      {"no systemd, pcscd running",
       [](FakeSystem& s) {
         s.remove(kSystemdRunPath);
         // An ordinary file at the socket's path is enough for pcscd to count as running, which
         // makes this a warning; the next case, without the file, fails.
         s.file(kPcscdSocketPath);
       },
       "pcscd service", Status::Warning, "systemd does not run this system: pcscd runs"},
      {"no systemd, no pcscd", [](FakeSystem& s) { s.remove(kSystemdRunPath); }, "pcscd service",
       Status::Failed, "systemd does not run this system, and pcscd is not running"},
      {"sudo asks a password",
       [](FakeSystem& s) {
         s.answers[FakeSystem::kRestart] = {1, ""};
       },
       "sudo systemctl restart pcscd", Status::Failed, "not allowed without a password"},
      {"group missing", [](FakeSystem& s) { s.group = {}; }, "group tarnwell", Status::Failed,
       "missing", 6},
      {"joined, not logged in again", [](FakeSystem& s) { s.group.in_login = false; },
       "group in this login", Status::Warning, "not active yet"},
      {"not joined",
       [](FakeSystem& s) {
         // Five lines turn: membership, the group in this login and the three sudo rules, which
         // are not asked about. A missing group adds its own line, hence the 6 above.
         s.group = {true, false, false};
       },
       "sudo usbip detach -p 00", Status::Failed, "not asked: alice is not in the group tarnwell",
       5},
  };
  for (const auto& c : cases) {
    // A new system for each case keeps changes from adding up, so `turned` can be an exact count.
    FakeSystem system;
    system.complete();
    c.change(system);
    const auto outcomes = check_setup(system.inputs());
    const auto o = outcome(outcomes, c.name);
    EXPECT_EQ(o.status, c.status) << c.what << ": " << o.detail;
    EXPECT_NE(o.detail.find(c.detail), std::string::npos) << c.what << ": " << o.detail;
    EXPECT_EQ(o.fix.empty(), c.status == Status::Ok) << c.what;
    std::size_t not_ok = 0;
    // The comparison adds 1 for each outcome that is not ok, warnings included.
    for (const auto& each : outcomes) not_ok += each.status != Status::Ok;
    EXPECT_EQ(not_ok, c.status == Status::Ok ? 0u : c.turned)
        << c.what << ": only its own lines turn";
  }
}

TEST(SetupChecksTest, AUserOutsideTheGroupIsNeverAskedAboutSudo) {
  FakeSystem system;
  system.complete();
  system.group = {true, false, false};
  const auto outcomes = check_setup(system.inputs());
  // complete() has sudo answers that would allow everything, so only the log can show that the
  // question was not put.
  EXPECT_FALSE(asked_sudo(system));
  EXPECT_EQ(outcome(outcomes, "sudo systemctl restart pcscd").fix,
            "Join the group first: sudo adduser alice tarnwell, then log in again");
}

// Debian's vicc (no card type "quorvex"), pcscd without systemd, and root as the user: failed
// where the interface cannot work, not needed where root needs nothing.
TEST(SetupChecksTest, RootOnADebianMachineWithoutSystemdFailsOnlyWhereTheInterfaceCannotWork) {
  FakeSystem system;
  system.complete();
  system.uid = 0;
  system.user_name = "root";
  // The same empty facts turn six lines for alice; for root they must turn none.
  system.group = {};
  system.remove(kSystemdRunPath);
  system.answers[system.vicc_help()] = {
      0, "usage: vicc [-h] [-t {iso7816,cryptoflex,ePass,nPA,relay,handler_test}]\n"};
  const auto outcomes = check_setup(system.inputs());
  std::vector<std::string> failed;
  for (const auto& o : outcomes) {
    if (o.status != Status::Ok) failed.push_back(o.name);
  }
  // Names are collected in the order of the outcomes, so this also fixes that vicc comes before
  // the pcscd service.
  EXPECT_EQ(failed, (std::vector<std::string>{"vicc on PATH", "pcscd service"}));
  for (const char* name : {"sudo usbip attach --remote 127.0.0.1 --busid 1-1", "group tarnwell",
                           "user in group tarnwell", "group in this login"}) {
    EXPECT_EQ(outcome(outcomes, name).detail, "not needed (running as root)") << name;
  }
  EXPECT_FALSE(asked_sudo(system));

  // Root without sudo: the commands still run through it.
  std::filesystem::remove(system.sbin() / "sudo");
  const auto without_sudo = check_setup(system.inputs());
  EXPECT_EQ(outcome(without_sudo, "sudo usbip detach -p 00").status, Status::Failed);
  EXPECT_EQ(outcome(without_sudo, "sudo usbip detach -p 00").fix, "apt-get install sudo");
}

TEST(SetupChecksTest, FindProgramSkipsEmptyEntriesAndFolders) {
  FakeSystem system;
  std::filesystem::create_directories(system.bin() / "softfido");  // a folder, not a program
  // The leading "::" gives two empty entries, which shells traditionally read as the current
  // folder; here they must be skipped.
  EXPECT_EQ(find_program("softfido", "::" + system.bin().string()), std::nullopt);
  system.program(system.sbin(), "softfido");
  EXPECT_EQ(find_program("softfido", system.bin().string() + "::" + system.sbin().string()),
            system.sbin() / "softfido");
  EXPECT_EQ(find_program("softfido", ""), std::nullopt);
}

}  // namespace
}  // namespace tarnwell::process
