// `tarnwell --check`: the table, its fixes and its exit status for a machine the test makes
// (programs, files, user, sudo and tray are its own, whatever this machine has installed), and
// the real program run as a user runs it, which needs no display and only looks.
#include "app/check_command.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/filesystem.hpp"
#include "api/server.hpp"
#include "config/key_value_controller_repo.hpp"
#include "support/fake_programs.hpp"
#include "support/store_files.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

struct CheckRun {
  int status = -1;
  std::string output;
};

// A machine of the test's own: `path` as PATH and system path, files under an empty root, the
// user "alice" in the group tarnwell, a tray, and the program runner of the real checks (which
// finds the fake programs, when they are on PATH).
commands::MachineSources machine(const std::string& path, const std::filesystem::path& root) {
  return {[path, root] {
            auto inputs = process::system_setup_inputs();
            inputs.path = path;
            inputs.system_path = path;
            inputs.root = root;
            inputs.uid = 1000;
            inputs.user_name = "alice";
            inputs.group = {true, true, true};
            return inputs;
          },
          [] { return process::TrayHostAnswer(true); }};
}

CheckRun run_check(const commands::MachineSources& sources) {
  std::ostringstream out;
  const int status = app::run_check(out, sources);
  return {status, out.str()};
}

// The table line of check `name`: its status and what was found.
std::string line_of(const std::string& output, const std::string& name) {
  std::smatch match;
  const std::regex pattern("(^|\\n)(\\w+) +" +
                           std::regex_replace(name, std::regex("[.#+]"), "\\$&") + " +([^\\n]*)");
  if (!std::regex_search(output, match, pattern)) return "(no line " + name + ")";
  return match[2].str() + " " + match[3].str();
}

class CheckCommandTest : public ::testing::Test {
 protected:
  TempHome home_;
  TempDirectory root_{"tarnwell-root-"};
};

TEST_F(CheckCommandTest, WithoutTheEmulatorProgramsItFailsAndNamesEachFix) {
  TempDirectory empty("tarnwell-empty-path-");
  const auto run = run_check(machine(empty.path().string(), root_.path()));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(line_of(run.output, "softfido on PATH"), "failed not found") << run.output;
  EXPECT_EQ(line_of(run.output, "vicc on PATH"), "failed not found") << run.output;
  EXPECT_NE(run.output.find("fix: Install softfido so that it is on PATH"), std::string::npos);
  EXPECT_NE(run.output.find("fix: Install vicc so that it is on PATH"), std::string::npos);
  EXPECT_NE(run.output.find("fix: sudo apt-get install vsmartcard-vpcd"), std::string::npos);
  // Nothing was made in the home directory: the check only looks.
  EXPECT_FALSE(std::filesystem::exists(home_.controller_directory()));
}

TEST_F(CheckCommandTest, WithTheFakeProgramsOnPathTheirLinesAreOk) {
  FakePrograms fakes;
  const auto run = run_check(machine(fakes.directory().string(), root_.path()));
  EXPECT_EQ(line_of(run.output, "softfido on PATH"),
            "ok " + (fakes.directory() / "softfido").string())
      << run.output;
  // Its help offers the card type.
  EXPECT_EQ(line_of(run.output, "vicc on PATH"),
            "ok " + (fakes.directory() / "vicc").string() + " (card type \"quorvex\")")
      << run.output;
  // The fake sudo allows everything; it was asked, never told to run the command.
  EXPECT_EQ(line_of(run.output, "sudo systemctl restart pcscd"), "ok allowed without a password");
  EXPECT_EQ(fakes.runs("sudo"), 3);
  EXPECT_EQ(fakes.runs("restart") + fakes.runs("attach") + fakes.runs("detach"), 0);
  const auto args = fakes.lines("sudo.args");
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], "-n");
  EXPECT_EQ(args[1], "-l");

  // A vicc without the card type fails, and says so.
  fakes.set("vicc.help", "usage: vicc [-h] [-t {iso7816,cryptoflex,ePass,nPA,relay}]\n");
  const auto other = run_check(machine(fakes.directory().string(), root_.path()));
  EXPECT_EQ(line_of(other.output, "vicc on PATH"),
            "failed " + (fakes.directory() / "vicc").string() + " offers no card type \"quorvex\"")
      << other.output;
}

TEST_F(CheckCommandTest, ChecksTheCertificateOfEachConfiguredHost) {
  const filesystem::FileSystem fs;
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists());
  {
    config::KeyValueControllerRepo repo(
        config::open_store(home_.controller_directory() / "store").value());
    ASSERT_TRUE(repo.set_interface_configuration({"communicator.example", {1}, true},
                                                 config::CryptographicInterface::Pcsc, "ssh"));
  }
  const auto run = run_check(machine("", root_.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(line_of(run.output, "certificate of communicator.example"), "failed none stored")
      << run.output;
}

// The real program, on whatever this machine has: only what holds everywhere is judged.
// The store's line says what start-up would find: nothing yet, a sound store, damage with the
// repair as its fix, or a store another process holds.
TEST_F(CheckCommandTest, TheStoreLineSaysWhetherTheStoreIsSoundDamagedOrHeld) {
  const auto folder = home_.controller_directory() / "store";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string line;  // its start
    bool repair_fix;
  };
  std::optional<config::OpenedStore> held;
  const Case cases[] = {
      {"no store yet", [] {}, "ok none yet; made at the first start", false},
      {"sound", [&] { save_tools_across_a_restart(folder, 20); }, "ok sound", false},
      {"held", [&] { held = config::open_store(folder).value(); },
       "warning held by another process: IO error: lock ", false},
      {"a table byte flipped",
       [&] {
         held.reset();
         flip_bytes(table_file(folder), 10, 1);
       },
       "failed damaged: Corruption: ", true},
  };
  FakePrograms fakes;
  for (const Case& c : cases) {
    c.prepare();
    const auto run = run_check(machine(fakes.directory().string(), root_.path()));
    EXPECT_TRUE(line_of(run.output, "configuration store").starts_with(c.line)) << c.name << "\n"
                                                                                << run.output;
    EXPECT_EQ(run.output.find("fix: Quit Tarnwell and run `tarnwell --repair-store`") !=
                  std::string::npos,
              c.repair_fix)
        << c.name << "\n"
        << run.output;
  }
}

// The tools a running instance has seen, one line each; an adapter that sent an empty name is
// named as such, not left a blank.
TEST_F(CheckCommandTest, ListsTheToolsTheRunningInstanceSawNamingAnEmptyName) {
  const filesystem::FileSystem fs;
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists());
  auto seen = std::make_shared<api::SeenTools>();
  seen->record(config::CryptographicInterface::Cryptoki, "firefox");
  seen->record(config::CryptographicInterface::Pcsc, "");
  auto shared = std::make_shared<api::SharedState>();
  shared->state = api::State{std::make_shared<config::KeyValueControllerRepo>(
                                 config::open_store(home_.controller_directory() / "store").value()),
                             fs, seen};
  const auto server = api::start_controller_server(shared, api::kControllerPort);
  ASSERT_TRUE(server.has_value()) << server.error().message();

  FakePrograms fakes;
  const auto run = run_check(machine(fakes.directory().string(), root_.path()));
  const std::regex line("\\n  (\\w+) +(\\S.*?) +asked \\d+ s ago; gets nothing configured");
  std::vector<std::string> listed;
  for (std::sregex_iterator it(run.output.begin(), run.output.end(), line), end; it != end; ++it) {
    listed.push_back((*it)[1].str() + " " + (*it)[2].str());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"pcsc (empty name)", "cryptoki firefox"}))
      << run.output;
}

TEST_F(CheckCommandTest, TheProgramRunsWithoutADisplayAndOnlyLooks) {
  const std::string command =
      std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + TARNWELL_BINARY + " --check 2>&1";
  CheckRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << run.output;
  EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << run.output;
  EXPECT_TRUE(run.output.starts_with("STATUS")) << run.output;
  EXPECT_NE(run.output.find(" softfido on PATH "), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(home_.controller_directory()));
}

}  // namespace
}  // namespace tarnwell::testing
