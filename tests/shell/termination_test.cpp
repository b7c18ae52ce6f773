// Every way the application ends stops the emulators first, as "Quit" does: a closed window
// without a tray, the page's own close control without a tray, SIGTERM, SIGINT, SIGHUP and a
// lost display. With a tray, a close request hides the window and nothing ends.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/process_manager.hpp"
#include "shell/support/gui.hpp"
#include "shell/support/lost_display.hpp"
#include "shell/system_tray.hpp"
#include "support/fake_executor.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

using json::Json;

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Where the child's emulators write their process ids: the death test's child runs in a process
// of its own, started afresh (its display connection and web engine must not be the parent's).
constexpr const char* kPidFileVariable = "TARNWELL_TEST_EMULATOR_PIDS";

std::vector<pid_t> emulator_pids(const std::filesystem::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

struct Ending {
  const char* name;
  TrayHost tray;
  std::function<void(TestApp&)> end;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

void send(int signal) { ::kill(::getpid(), signal); }

// Builds the application, starts both emulators, then ends the application `ending`'s way.
void start_and_end(const Ending& ending) {
  LogCapture log;
  ExecutorScript script;
  script.emulator = {
      "sh", {"-c", "echo $$ >> \"$" + std::string(kPidFileVariable) + "\"; exec sleep 1000"}, {}};
  auto manager = std::make_shared<process::ProcessManager>(std::make_unique<FakeExecutor>(script));
  TestApp test = build_app(ending.tray, {}, commands::State{nullptr, manager, {}});
  if (test.app == nullptr) std::_Exit(3);
  (void)manager->spawn_process(config::CreatableInterface::Pcsc);
  (void)manager->spawn_process(config::CreatableInterface::Webauthn);
  if (!test.window().is_visible()) (void)test.window().show();
  if (!wait_for_load(test.view())) std::_Exit(4);
  ending.end(test);
  run_for(std::chrono::seconds(10));
  std::_Exit(5);
}

class EndingTest : public ::testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* inherited = std::getenv(kPidFileVariable)) {
      pid_file_ = inherited;
      return;
    }
    directory_.emplace("tarnwell-ending");
    pid_file_ = directory_->path() / "pids";
    pid_variable_.emplace(kPidFileVariable, pid_file_.string());
  }
  void TearDown() override {
    GTEST_FLAG_SET(death_test_style, style_);
    for (pid_t pid : emulator_pids(pid_file_)) ::kill(pid, SIGKILL);
  }
  std::string style_;
  // The re-started child keeps the parent's file: it inherits the variable.
  std::optional<TempDirectory> directory_;
  std::filesystem::path pid_file_;
  std::optional<ScopedEnvironmentVariable> pid_variable_;
};

// The death test's child builds the application, starts both emulators, then ends the
// application its way.
TEST_P(EndingTest, StopsTheEmulatorsAndEndsWithZero) {
  EXPECT_EXIT(start_and_end(GetParam()), ::testing::ExitedWithCode(0), "");
  const auto pids = emulator_pids(pid_file_);
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t pid : pids) EXPECT_FALSE(alive(pid)) << pid;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EndingTest,
    ::testing::Values(
        Ending{"WindowClosedWithoutTray", TrayHost::Absent,
               [](TestApp& test) { gtk_window_close(test.window().gtk_window()); }},
        Ending{"PageClosesWindowWithoutTray", TrayHost::Absent,
               [](TestApp& test) {
                 (void)evaluate(test.view(), post_to_handler("invoke", "{cmd: 'close_window'}"));
               }},
        Ending{"Quit", TrayHost::Present,
               [](TestApp& test) {
                 shell::system_tray_event_handler(*test.app, shell::TrayEvent{"quit"});
               }},
        Ending{"Sigterm", TrayHost::Present, [](TestApp&) { send(SIGTERM); }},
        Ending{"Sigint", TrayHost::Absent, [](TestApp&) { send(SIGINT); }},
        Ending{"Sighup", TrayHost::Present, [](TestApp&) { send(SIGHUP); }},
        Ending{"DisplayLost", TrayHost::Present,
               [](TestApp& test) { ASSERT_TRUE(lose_display(test.window().gtk_window())); }}),
    [](const auto& info) { return std::string(info.param.name); });

// With a tray, closing hides: the window stays, with its page, and the process runs on.
class CloseWithTrayTest : public ::testing::TestWithParam<Ending> {};

TEST_P(CloseWithTrayTest, HidesTheWindowInsteadOfEnding) {
  LogCapture log;
  TestApp test = build_app(TrayHost::Present);
  ASSERT_NE(test.app, nullptr);
  shell::system_tray_event_handler(*test.app, shell::TrayEvent{"show"});
  ASSERT_TRUE(wait_for_load(test.view()));
  (void)evaluate(test.view(), "document.body.dataset.kept = 'yes'; return null;");

  GetParam().end(test);
  EXPECT_TRUE(run_until([&] { return !test.window().is_visible(); }));
  run_for(std::chrono::milliseconds(200));
  ASSERT_NE(test.window().gtk_window(), nullptr);
  EXPECT_FALSE(test.window().is_visible());

  shell::system_tray_event_handler(*test.app, shell::TrayEvent{"show"});
  EXPECT_EQ(evaluate(test.view(), "return document.body.dataset.kept;"), Json("yes"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CloseWithTrayTest,
    ::testing::Values(Ending{"DesktopClose", TrayHost::Present,
                             [](TestApp& test) { gtk_window_close(test.window().gtk_window()); }},
                      Ending{"PageCloseControl", TrayHost::Present,
                             [](TestApp& test) {
                               EXPECT_EQ(
                                   evaluate(test.view(),
                                            post_to_handler("invoke", "{cmd: 'close_window'}")),
                                   Json(nullptr));
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a tray the window is the only way in: the desktop's frame, centred on the screen.
TEST(NoTrayWindow, HasTheDesktopsDecorationsAndOpensCentred) {
  TestApp test = build_app(TrayHost::Absent);
  ASSERT_NE(test.app, nullptr);
  GtkWidget* widget = GTK_WIDGET(test.window().gtk_window());
  EXPECT_TRUE(gtk_window_get_decorated(GTK_WINDOW(widget)));
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(widget)));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(widget); }));
  run_for(std::chrono::milliseconds(100));
  int x = -1;
  int y = -1;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  // The test display is 1280 x 1024 and has no window manager.
  EXPECT_EQ(x, (1280 - 550) / 2);
  EXPECT_EQ(y, (1024 - 400) / 2);
}

}  // namespace
}  // namespace tarnwell::testing
