// The real program as a user meets it: started with a home directory of its own on the test's
// display and session bus (support/with_display.sh).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/program.hpp"
#include "app/x_display.hpp"
#include "shell/support/fake_watcher.hpp"
#include "shell/unique_application.hpp"
#include "support/child_processes.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

using namespace std::chrono_literals;

const std::regex kStartLine(
    R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ INFO  tarnwell\] Spawning controller server on port 11115\.\.\.\n)");

size_t start_lines(const std::filesystem::path& home) {
  const std::string log = read_file(home / ".tarnwell" / "logs.txt");
  return std::distance(std::sregex_iterator(log.begin(), log.end(), kStartLine),
                       std::sregex_iterator());
}

// A socket on 127.0.0.1:11115: listening when `listen` says so, else connected to it.
int loopback_socket(bool listen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Earlier runs leave connections in TIME_WAIT on the port; they must not stop the listener.
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(11115);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* raw = reinterpret_cast<const sockaddr*>(&address);
  const bool ok = listen ? ::bind(fd, raw, sizeof address) == 0 && ::listen(fd, 1) == 0
                         : ::connect(fd, raw, sizeof address) == 0;
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The status line of the controller API's answer to GET `path`, or empty.
std::string controller_status(const std::string& path) {
  const int fd = loopback_socket(false);
  if (fd < 0) return {};
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string answer(512, '\0');
  ssize_t got = -1;
  if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    got = ::read(fd, answer.data(), answer.size());
  }
  ::close(fd);
  answer.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return answer.substr(0, answer.find("\r\n"));
}

// Whether a running Tarnwell holds its name on the test's session bus.
bool application_name_owned() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", shell::kApplicationId), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  g_object_unref(bus);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

TEST(Program, FirstStartMakesTheControllerDirectoryAndLaterStartsAppendToTheLog) {
  TempHome home;
  {
    Program first(home.path());
    ASSERT_TRUE(eventually([&] { return start_lines(home.path()) == 1; }))
        << read_file(home.controller_directory() / "logs.txt") << first.standard_error();
    EXPECT_TRUE(std::filesystem::is_directory(home.controller_directory() / "certificates"));
    // The set-up hook has the controller API serving; nothing is configured yet.
    EXPECT_TRUE(eventually([] {
      return controller_status("/cryptoki/configuration") == "HTTP/1.1 404 Not Found";
    })) << controller_status("/cryptoki/configuration");
  }
  // Until the bus has seen the first one go, a new start would hand over to it.
  ASSERT_TRUE(eventually([] { return !application_name_owned(); }));
  Program second(home.path());
  ASSERT_TRUE(eventually([&] { return start_lines(home.path()) == 2; }))
      << read_file(home.controller_directory() / "logs.txt") << second.standard_output()
      << second.standard_error() << second.wait(0ms).value_or(-1);
}

TEST(Program, EndsWith101WhenTheControllerDirectoryCannotBeMade) {
  TempHome home;
  const auto file = home.path() / "plain-file";
  std::ofstream(file) << "x";
  Program program(file, {.environment = kWithoutDisplay});
  ASSERT_EQ(program.wait(), 101);
  EXPECT_TRUE(program.standard_error().starts_with(
      "Couldn't create controller directory structure: IoError("))
      << program.standard_error();
}

TEST(Program, EndsWith101WithoutADisplay) {
  TempHome home;
  Program program(home.path(), {.environment = kWithoutDisplay});
  ASSERT_EQ(program.wait(), 101);
  EXPECT_EQ(program.standard_error(), "Couldn't run application: DisplayUnavailable\n");
}

// Started again from the applications menu while it runs in the tray: the running one shows its
// window, the second start says so and ends, before it touches the store or the log.
TEST(Program, ASecondStartShowsTheRunningWindowAndEndsWithZero) {
  TempHome home;
  FakeStatusNotifierWatcher tray(true);
  XDisplay display;
  Program first(home.path());
  ASSERT_TRUE(eventually([&] { return tray.registered_items() == 1; }));
  ASSERT_FALSE(display.find("Tarnwell", 550, 400).has_value() &&
               display.viewable(*display.find("Tarnwell", 550, 400)));
  // gRPC's start, which only a second back end would log, shows a line logged before the store
  // was held.
  Program second(home.path(), {.environment = {{"TARNWELL_LOG", "grpc=trace,tarnwell=trace"}}});
  ASSERT_EQ(second.wait(), 0) << second.standard_error();
  EXPECT_EQ(second.standard_output(), "Tarnwell is already running; its window is shown.\n");
  EXPECT_EQ(second.standard_error(), "");
  std::optional<XDisplay::WindowId> window;
  EXPECT_TRUE(eventually([&] {
    window = display.find("Tarnwell", 550, 400);
    return window && display.viewable(*window);
  }));
  EXPECT_TRUE(first.running());
  EXPECT_EQ(start_lines(home.path()), 1u);
  const std::string log = read_file(home.controller_directory() / "logs.txt");
  EXPECT_EQ(log.find(" grpc] "), std::string::npos) << log;
}

// Without a session bus no start can reach another: the store tells that one runs.
TEST(Program, WithoutASessionBusASecondStartSaysThatOneRunsAndEndsWithOne) {
  TempHome home;
  TempDirectory runtime("tarnwell-runtime");
  const ProgramOptions no_bus{.environment = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                              {"XDG_RUNTIME_DIR", runtime.path().string()}}};
  Program first(home.path(), no_bus);
  ASSERT_TRUE(eventually([&] { return start_lines(home.path()) == 1; }));
  Program second(home.path(), no_bus);
  ASSERT_EQ(second.wait(), 1);
  EXPECT_EQ(second.standard_error(),
            "The configuration store in " + (home.controller_directory() / "store").string() +
                " is held by another program: a Tarnwell that this start cannot reach without a "
                "session bus (use its tray icon or window), or tarnwell-dev or `tarnwell "
                "--repair-store` (end it, then start Tarnwell again)\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(first.running());
  EXPECT_EQ(start_lines(home.path()), 1u);
}

// A tray app started at login has no one who reads its standard error: on a desktop the failure
// is shown in a dialog too, until the user closes it.
TEST(Program, ShowsAFailedStartInADialogAndEndsWith101OnceItIsClosed) {
  TempHome home;
  const int taken = loopback_socket(true);
  ASSERT_GE(taken, 0) << "port 11115 is in use already";
  XDisplay display;
  Program program(home.path());
  const auto dialog = display.await_shown("Tarnwell couldn't start", std::chrono::seconds(20));
  ASSERT_TRUE(dialog) << program.standard_error();
  // Standard error has it already; the program waits for the user.
  const std::string comm = read_file("/proc/self/comm");
  const std::string holder =
      fmt::format("process {} ({}) of user root", ::getpid(), comm.substr(0, comm.find('\n')));
  EXPECT_EQ(program.standard_error(),
            fmt::format("Couldn't bind controller server to port: port 11115 is held by {}: "
                        "PortHolder {{ uid: 0, user: \"root\", pid: Some({}), program: \"{}\" }}\n"
                        "Stop that program (kill {}), then start Tarnwell again.\n",
                        holder, ::getpid(), comm.substr(0, comm.find('\n')), ::getpid()));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(program.running());
  display.request_close(*dialog);
  EXPECT_EQ(program.wait(), 101);
  ::close(taken);
}

TEST(Program, StartsHiddenWhenTheDesktopHasATray) {
  TempHome home;
  FakeStatusNotifierWatcher tray(true);
  XDisplay display;
  Program program(home.path());
  ASSERT_TRUE(eventually([&] { return start_lines(home.path()) == 1; }));
  EXPECT_TRUE(eventually([&] { return tray.registered_items() == 1; }));
  std::this_thread::sleep_for(500ms);
  const auto window = display.find("Tarnwell", 550, 400);
  EXPECT_FALSE(window && display.viewable(*window));
  EXPECT_TRUE(program.running());
  EXPECT_EQ(read_file(home.controller_directory() / "logs.txt").find("tray icon"),
            std::string::npos);
}

// gRPC and its libraries are loaded at the first group fetch, not at start.
TEST(Program, ATrayAppThatNeverFetchesMapsNoGrpc) {
  TempHome home;
  FakeStatusNotifierWatcher tray(true);
  XDisplay display;
  Program program(home.path());
  ASSERT_TRUE(eventually([&] { return tray.registered_items() == 1; }));
  const std::string maps = read_file("/proc/" + std::to_string(program.pid()) + "/maps");
  ASSERT_FALSE(maps.empty());
  EXPECT_EQ(maps.find("libgrpc"), std::string::npos);
  EXPECT_EQ(maps.find("libtarnwell-grpc"), std::string::npos);
}

// Without a tray the window is shown at start; the desktop closing it ends the program.
TEST(Program, EndsWithZeroWhenTheWindowIsClosed) {
  TempHome home;
  XDisplay display;
  Program program(home.path());
  std::optional<XDisplay::WindowId> window;
  ASSERT_TRUE(eventually([&] {
    window = display.find("Tarnwell", 550, 400);
    return window && display.viewable(*window);
  })) << program.standard_error();
  display.request_close(*window);
  EXPECT_EQ(program.wait(), 0);
}

}  // namespace
}  // namespace tarnwell::testing
