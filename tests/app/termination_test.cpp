// The program as it is wired (its back end, shell and hooks, with the real process manager and
// the fake emulator programs on PATH) ends the emulators it started on every way it ends, not
// only through the tray's "Quit".
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "process/process_manager.hpp"
#include "shell/application.hpp"
#include "shell/program.hpp"
#include "shell/support/fake_watcher.hpp"
#include "shell/support/gui.hpp"
#include "shell/system_tray.hpp"
#include "support/child_processes.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

struct Ending {
  const char* name;
  bool tray;
  std::function<void(shell::Application&)> end;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

// The fake programs' folder, as the parent made it; the death test's child is a fresh start of
// this binary (the parent's bus connections and threads must not be its own) and inherits it.
constexpr const char* kFakesVariable = "TARNWELL_TEST_FAKES";

bool recorded(const std::filesystem::path& fakes, std::string_view run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(fakes / (std::string(run) + ".recorded"))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs in the death test's child, on the parent's home and fake programs.
[[noreturn]] void run_program_and_end(const Ending& ending, const std::filesystem::path& fakes) {
  auto backend = app::start_backend();
  auto config = shell::program_config(backend);
  std::optional<FakeStatusNotifierWatcher> tray;
  if (ending.tray) tray.emplace(true);
  auto app = shell::Application::build(std::move(backend.state), std::move(config));
  if (!app.has_value()) std::_Exit(3);
  // The tray's answer comes on the main loop: the icon, or the window with its page.
  shell::Window& window = *(*app)->get_window(shell::kMainWindowLabel);
  if (!run_until([&] { return ending.tray ? (*app)->tray_shown() : window.is_visible(); })) {
    std::_Exit(8);
  }
  if (!ending.tray && !wait_for_load(WEBKIT_WEB_VIEW(window.content()))) std::_Exit(9);
  auto& manager = *(*app)->state().process_manager;
  if (!manager.spawn_process(config::CreatableInterface::Webauthn)) std::_Exit(4);
  if (!manager.spawn_process(config::CreatableInterface::Pcsc)) std::_Exit(5);
  // Both emulators running and on record before the end.
  if (!recorded(fakes, "softfido") || !recorded(fakes, "vicc")) std::_Exit(6);
  ending.end(**app);
  run_for(std::chrono::seconds(20));
  std::_Exit(7);
}

class ProgramEndingTest : public ::testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* inherited = std::getenv(kFakesVariable)) {
      fakes_directory_ = inherited;
      return;
    }
    home_.emplace();
    fakes_.emplace();
    fakes_directory_ = fakes_->directory();
    fakes_variable_.emplace(kFakesVariable, fakes_directory_.string());
    // Wrappers without `exec`: each emulator's helper must go with it.
    fakes_->set("softfido.fork", "");
    fakes_->set("vicc.fork", "");
  }
  void TearDown() override {
    GTEST_FLAG_SET(death_test_style, style_);
    if (!fakes_) return;
    for (const char* run : {"softfido.runs", "vicc.runs", "softfido.helpers", "vicc.helpers"}) {
      for (const auto& line : fakes_->lines(run)) ::kill(std::stoi(line), SIGKILL);
    }
  }
  std::string style_;
  std::optional<TempHome> home_;
  std::optional<FakePrograms> fakes_;
  std::filesystem::path fakes_directory_;
  std::optional<ScopedEnvironmentVariable> fakes_variable_;
};

TEST_P(ProgramEndingTest, LeavesNoEmulatorRunning) {
  EXPECT_EXIT(run_program_and_end(GetParam(), fakes_directory_), ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fakes_.has_value());
  const auto softfido = fakes_->lines("softfido.runs");
  const auto vicc = fakes_->lines("vicc.runs");
  ASSERT_EQ(softfido.size(), 1u);
  ASSERT_EQ(vicc.size(), 1u);
  EXPECT_FALSE(is_running(std::stoi(softfido[0]))) << "softfido " << softfido[0];
  EXPECT_FALSE(is_running(std::stoi(vicc[0]))) << "vicc " << vicc[0];
  for (const char* run : {"softfido.helpers", "vicc.helpers"}) {
    const auto helpers = fakes_->lines(run);
    ASSERT_EQ(helpers.size(), 1u) << run;
    EXPECT_FALSE(is_running(std::stoi(helpers[0]))) << run << " " << helpers[0];
  }
  // The FIDO device's USB/IP attachment went with it.
  EXPECT_EQ(fakes_->runs("attach"), 1);
  EXPECT_EQ(fakes_->runs("detach"), 1);
}

// Killed, the program can stop nothing itself: the emulators' leaders die with it, and the next
// start ends what they left (here helpers that wrappers without `exec` started).
TEST_F(ProgramEndingTest, AfterAKillTheNextStartEndsWhatTheEmulatorsLeft) {
  const Ending killed{"Sigkill", true, [](shell::Application&) { ::kill(::getpid(), SIGKILL); }};
  EXPECT_EXIT(run_program_and_end(killed, fakes_directory_), ::testing::KilledBySignal(SIGKILL),
              "");
  ASSERT_TRUE(fakes_.has_value());
  std::vector<pid_t> left;
  for (const char* run : {"softfido.helpers", "vicc.helpers"}) {
    const auto helpers = fakes_->lines(run);
    ASSERT_EQ(helpers.size(), 1u) << run;
    left.push_back(std::stoi(helpers[0]));
    EXPECT_TRUE(is_running(left.back())) << run << " outlived the killed program";
  }
  for (const char* run : {"softfido.runs", "vicc.runs"}) {
    EXPECT_FALSE(is_running(std::stoi(fakes_->lines(run).at(0)))) << run << ": a leader lives on";
  }
  const auto next = app::start_backend();
  for (pid_t helper : left) EXPECT_FALSE(is_running(helper)) << helper;
}

// A headless Wayland compositor of the test's own (Debian's weston), on a socket in a runtime
// folder of its own; killed at the end if still running.
class HeadlessCompositor {
 public:
  HeadlessCompositor() : runtime_("tarnwell-wayland") {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execlp("weston", "weston", "--backend=headless-backend.so", "--socket=tarnwell-test",
               "--width=1024", "--height=768", "--idle-time=0", nullptr);
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(socket()) && is_running(pid_) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~HeadlessCompositor() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return std::filesystem::exists(socket()) && is_running(pid_); }
  std::filesystem::path runtime() const { return runtime_.path(); }
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path socket() const { return runtime_.path() / "tarnwell-test"; }
  TempDirectory runtime_;
  pid_t pid_ = -1;
};

constexpr const char* kCompositorVariable = "TARNWELL_TEST_COMPOSITOR";

// The compositor going away (a logout, a crash) ends the program as Quit does, on Wayland as on
// X11: GTK alone would end the process with 1 and leave the emulators running.
TEST_F(ProgramEndingTest, ALostWaylandCompositorStopsTheEmulatorsAndEndsWithZero) {
  std::optional<HeadlessCompositor> compositor;
  std::optional<ScopedEnvironmentVariable> backend, display, runtime, pid;
  if (!std::getenv(kCompositorVariable)) {
    if (std::system("command -v weston >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "weston is not installed: a lost Wayland session is tried on its headless "
                      "compositor (scripts/deps.sh installs it)";
    }
    compositor.emplace();
    if (!compositor->running()) GTEST_SKIP() << "weston's headless compositor did not start here";
    backend.emplace("GDK_BACKEND", "wayland");
    display.emplace("WAYLAND_DISPLAY", "tarnwell-test");
    runtime.emplace("XDG_RUNTIME_DIR", compositor->runtime().string());
    pid.emplace(kCompositorVariable, std::to_string(compositor->pid()));
  }
  const Ending lost{"WaylandLost", false, [](shell::Application& app) {
                      if (!app.on_wayland()) std::_Exit(10);
                      ::kill(std::stoi(std::getenv(kCompositorVariable)), SIGKILL);
                    }};
  EXPECT_EXIT(run_program_and_end(lost, fakes_directory_), ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fakes_.has_value());
  for (const char* run : {"softfido.runs", "vicc.runs", "softfido.helpers", "vicc.helpers"}) {
    const auto pids = fakes_->lines(run);
    ASSERT_EQ(pids.size(), 1u) << run;
    EXPECT_FALSE(is_running(std::stoi(pids[0]))) << run << " " << pids[0];
  }
  EXPECT_EQ(fakes_->runs("detach"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramEndingTest,
    ::testing::Values(
        Ending{"Sigterm", true, [](shell::Application&) { ::kill(::getpid(), SIGTERM); }},
        Ending{"Quit", true,
               [](shell::Application& app) {
                 shell::system_tray_event_handler(app, shell::TrayEvent{"quit"});
               }},
        Ending{"SigintWithoutTray", false, [](shell::Application&) { ::kill(::getpid(), SIGINT); }},
        Ending{"WindowClosedWithoutTray", false,
               [](shell::Application& app) {
                 gtk_window_close(app.get_window(shell::kMainWindowLabel)->gtk_window());
               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwell::testing
