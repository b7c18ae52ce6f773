// Start-up failures as a user meets them: ended with status 101 and a message that says what to
// do, on standard error and, on a desktop, in a dialog.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/program.hpp"
#include "app/x_display.hpp"
#include "support/other_user.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

std::string command_name(pid_t pid) {
  const std::string comm = read_file(fmt::format("/proc/{}/comm", pid));
  return comm.substr(0, comm.find('\n'));
}

// The start's failure dialog comes up and is closed as a user would; the program then ends with
// 101.
void close_the_failure_dialog(XDisplay& display, Program& program) {
  const auto dialog = display.await_shown("Tarnwell couldn't start", std::chrono::seconds(20));
  ASSERT_TRUE(dialog) << program.standard_error();
  display.request_close(*dialog);
  ASSERT_EQ(program.wait(), 101);
}

TEST(StartFailure, AHomeThatIsEmptyRelativeOrNotUtf8EndsTheStart) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "HOME is empty"},
      {"relative-home", "HOME is a relative path: relative-home"},
      {"/tmp/caf\xE9", "HOME is not valid UTF-8: /tmp/caf\uFFFD"},
  };
  for (const auto& [home, reason] : cases) {
    SCOPED_TRACE(home);
    auto environment = kWithoutDisplay;
    environment["HOME"] = home;
    Program program("", {.environment = environment});
    ASSERT_EQ(program.wait(), 101);
    EXPECT_EQ(program.standard_error(),
              "Couldn't create controller directory structure: HomeDirectoryError(\"" + reason +
                  "\")\nStart Tarnwell with HOME set to the absolute path of your home folder.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(".tarnwell"));
  EXPECT_FALSE(std::filesystem::exists("relative-home"));
}

// Before the desktop has started as well: the dialog comes up, instead of the start blocking in
// the log's open.
TEST(StartFailure, ANamedPipeAsTheLogEndsTheStartAtOnce) {
  TempHome home;
  std::filesystem::create_directories(home.controller_directory() / "certificates");
  const auto log = home.controller_directory() / "logs.txt";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  XDisplay display;
  Program program(home.path());
  ASSERT_NO_FATAL_FAILURE(close_the_failure_dialog(display, program));
  EXPECT_EQ(program.standard_error(),
            fmt::format("Couldn't initialize logger: NotARegularFile(\"{0}\", \"a named pipe\")\n"
                        "Move {0} out of the way; Tarnwell then starts a new one.\n",
                        log.string()));
}

// Another user's program on the port would answer every adapter with its own host and
// certificate path.
TEST(StartFailure, AnotherUsersListenerOnThePortIsNamedAndEndsTheStart) {
  TempHome home;
  const ListenerAsNobody stand_in("127.0.0.1", 11115);
  ASSERT_TRUE(stand_in.listening()) << "port 11115 is in use already";
  XDisplay display;
  Program program(home.path());
  ASSERT_NO_FATAL_FAILURE(close_the_failure_dialog(display, program));
  const std::string comm = command_name(stand_in.pid());
  EXPECT_EQ(program.standard_error(),
            fmt::format("Couldn't bind controller server to port: port 11115 is held by process "
                        "{0} ({1}) of user nobody, so the adapters would be answered by it "
                        "instead of Tarnwell: PortHolder {{ uid: 65534, user: \"nobody\", pid: "
                        "Some({0}), program: \"{1}\" }}\n"
                        "Stop that program (sudo kill {0}), then start Tarnwell again.\n",
                        stand_in.pid(), comm));
}

TEST(StartFailure, TheCheckFailsThePortOfAStandInThatAnswersAsTarnwellDoes) {
  TempHome home;
  const ListenerAsNobody stand_in("127.0.0.1", 11115);
  ASSERT_TRUE(stand_in.listening()) << "port 11115 is in use already";
  Program check(home.path(), {.environment = kWithoutDisplay, .arguments = {"--check"}});
  ASSERT_EQ(check.wait(), 1) << check.standard_output();
  const std::string output = check.standard_output();
  const std::string line = fmt::format(
      "failed   {:<50} held by another program: process {} ({}) of user nobody, which answers as "
      "Tarnwell does\n         fix: Stop process {} (sudo kill {}); until then the adapters are "
      "answered by it instead of Tarnwell\n",
      "port 11115", stand_in.pid(), command_name(stand_in.pid()), stand_in.pid(), stand_in.pid());
  EXPECT_NE(output.find(line), std::string::npos) << output;
  EXPECT_EQ(output.find("Tools seen by the running instance"), std::string::npos) << output;
}

}  // namespace
}  // namespace tarnwell::testing
