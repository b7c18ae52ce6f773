// `tarnwell --check` as a user runs it: the real program, no display needed, with and without
// the emulator programs on PATH.
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/filesystem.hpp"
#include "config/key_value_controller_repo.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

struct CheckRun {
  int status = -1;
  std::string output;
};

// Runs `tarnwell --check` without a display, with the test's HOME and PATH.
CheckRun run_check() {
  CheckRun run;
  const std::string command =
      std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + TARNWELL_BINARY + " --check 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The table line of check `name`: its status and what was found.
std::string line_of(const std::string& output, const std::string& name) {
  std::smatch match;
  const std::regex pattern("(^|\\n)(\\w+) +" +
                           std::regex_replace(name, std::regex("[.#+]"), "\\$&") + " +([^\\n]*)");
  if (!std::regex_search(output, match, pattern)) return "(no line " + name + ")";
  return match[2].str() + " " + match[3].str();
}

TEST(CheckCommandTest, WithoutTheEmulatorProgramsItFailsAndNamesEachFix) {
  TempHome home;
  const ScopedEnvironmentVariable path("PATH", "/usr/bin:/bin");
  const auto run = run_check();
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(line_of(run.output, "softfido on PATH"), "failed not found") << run.output;
  EXPECT_EQ(line_of(run.output, "vicc on PATH"), "failed not found") << run.output;
  EXPECT_NE(run.output.find("fix: Install softfido so that it is on PATH"), std::string::npos);
  EXPECT_NE(run.output.find("fix: Install vicc so that it is on PATH"), std::string::npos);
  // Nothing was made in the home directory: the check only looks.
  EXPECT_FALSE(std::filesystem::exists(home.controller_directory()));
}

TEST(CheckCommandTest, WithTheFakeProgramsOnPathTheirLinesAreOk) {
  TempHome home;
  FakePrograms fakes;
  const auto run = run_check();
  EXPECT_EQ(line_of(run.output, "softfido on PATH"),
            "ok " + (fakes.directory() / "softfido").string())
      << run.output;
  EXPECT_EQ(line_of(run.output, "vicc on PATH"), "ok " + (fakes.directory() / "vicc").string())
      << run.output;
  // The fake sudo allows everything; it was asked, never told to run the command.
  EXPECT_EQ(line_of(run.output, "sudo systemctl restart pcscd"), "ok allowed without a password");
  EXPECT_EQ(fakes.runs("sudo"), 3);
  EXPECT_EQ(fakes.runs("restart") + fakes.runs("attach") + fakes.runs("detach"), 0);
  const auto args = fakes.lines("sudo.args");
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], "-n");
  EXPECT_EQ(args[1], "-l");
}

TEST(CheckCommandTest, ChecksTheCertificateOfEachConfiguredHost) {
  TempHome home;
  const filesystem::FileSystem fs;
  ASSERT_TRUE(fs.ensure_controller_directory_structure_exists());
  {
    config::KeyValueControllerRepo repo(
        config::open_store(home.controller_directory() / "store").value());
    ASSERT_TRUE(repo.set_interface_configuration({"communicator.example", {1}, true},
                                                 config::CryptographicInterface::Pcsc, "ssh"));
  }
  const auto run = run_check();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(line_of(run.output, "certificate of communicator.example"), "failed none stored")
      << run.output;
}

}  // namespace
}  // namespace tarnwell::testing
