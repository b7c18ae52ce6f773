#include "shell/system_tray.hpp"

#include <signal.h>

#include <cerrno>
#include <regex>

#include <gtest/gtest.h>

#include "process/process_manager.hpp"

#include "shell/support/fake_watcher.hpp"
#include "shell/support/gui.hpp"
#include "support/fake_executor.hpp"
#include "support/log_capture.hpp"

namespace tarnwell::testing {
namespace {

using json::Json;

constexpr int kScreenWidth = 1280;  // the test display's, see support/with_display.sh

void handle(TestApp& test, const char* id) {
  shell::system_tray_event_handler(*test.app, shell::TrayEvent{id});
}

// Where the X server has the window, once it is mapped there.
std::pair<int, int> screen_position(shell::Window& window) {
  GtkWidget* widget = GTK_WIDGET(window.gtk_window());
  EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(widget); }));
  run_for(std::chrono::milliseconds(100));
  int x = -1;
  int y = -1;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  return {x, y};
}

class SystemTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_ = build_app(TrayHost::Present);
    ASSERT_NE(test_.app, nullptr);
  }
  LogCapture log_;
  TestApp test_;
};

TEST_F(SystemTrayTest, StartsWithTheTrayIconAndTheWindowHiddenAndUnloaded) {
  EXPECT_NE(test_.app->tray_icon(), nullptr);
  EXPECT_FALSE(test_.window().is_visible());
  // The page, and WebKit's processes with it, wait for the first show.
  EXPECT_EQ(test_.view(), nullptr);
  EXPECT_FALSE(log_.contains("tray icon")) << log_.text();
}

TEST_F(SystemTrayTest, ShowPlacesTheFixedWindowAtTheTopRightAndLoadsThePage) {
  handle(test_, "show");
  shell::Window& window = test_.window();
  EXPECT_TRUE(window.is_visible());
  GtkWindow* gtk = window.gtk_window();
  EXPECT_STREQ(gtk_window_get_title(gtk), "tarnwell");
  EXPECT_FALSE(gtk_window_get_decorated(gtk));
  EXPECT_FALSE(gtk_window_get_resizable(gtk));
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(gtk));
  EXPECT_EQ(screen_position(window), std::make_pair(kScreenWidth - 550, 0));
  EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(gtk)), 550);
  EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(gtk)), 400);
  ASSERT_NE(test_.view(), nullptr);
  EXPECT_TRUE(wait_for_load(test_.view()));
  EXPECT_TRUE(g_str_has_prefix(webkit_web_view_get_uri(test_.view()), "tarnwell://app/"));
}

TEST_F(SystemTrayTest, ShowAndHideCanBeRepeated) {
  handle(test_, "hide");
  EXPECT_FALSE(test_.window().is_visible());
  handle(test_, "show");
  handle(test_, "show");
  EXPECT_TRUE(test_.window().is_visible());
  EXPECT_EQ(screen_position(test_.window()), std::make_pair(kScreenWidth - 550, 0));
  handle(test_, "hide");
  handle(test_, "hide");
  EXPECT_FALSE(test_.window().is_visible());
  EXPECT_FALSE(log_.contains("ERROR")) << log_.text();
}

TEST_F(SystemTrayTest, ShowMovesAWindowTheUserMovedBackToTheCorner) {
  handle(test_, "show");
  ASSERT_TRUE(test_.window().set_position(100, 200).has_value());
  EXPECT_EQ(screen_position(test_.window()), std::make_pair(100, 200));
  handle(test_, "show");
  EXPECT_EQ(screen_position(test_.window()), std::make_pair(kScreenWidth - 550, 0));
}

TEST_F(SystemTrayTest, HidingKeepsWhatTheUserEnteredInThePage) {
  handle(test_, "show");
  WebKitWebView* view = test_.view();
  ASSERT_TRUE(wait_for_load(view));
  evaluate(view, R"(
    const input = document.createElement('input');
    input.id = 'typed';
    document.body.append(input);
    input.value = 'communicator.example';)");
  handle(test_, "hide");
  run_for(std::chrono::milliseconds(100));
  handle(test_, "show");
  EXPECT_EQ(test_.view(), view);
  EXPECT_EQ(evaluate(view, "return document.getElementById('typed').value;"),
            Json("communicator.example"));
}

TEST_F(SystemTrayTest, IgnoresAnUnknownId) {
  handle(test_, "Show");
  handle(test_, "");
  EXPECT_FALSE(test_.window().is_visible());
}

TEST_F(SystemTrayTest, TheTrayMenuReachesTheHook) {
  GList* items = gtk_container_get_children(GTK_CONTAINER(test_.app->tray_icon()->menu()));
  gtk_menu_item_activate(GTK_MENU_ITEM(items->data));  // "Show"
  g_list_free(items);
  EXPECT_TRUE(test_.window().is_visible());
}

TEST_F(SystemTrayTest, QuitEndsTheProcessWithZero) {
  EXPECT_EXIT(handle(test_, "quit"), ::testing::ExitedWithCode(0), "");
}

// The emulators' process ids, as the process manager logged them.
std::vector<pid_t> spawned(const std::string& log) {
  static const std::regex kSpawned("has been spawned with PID (\\d+)");
  std::vector<pid_t> pids;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), kSpawned);
       it != std::sregex_iterator(); ++it) {
    pids.push_back(std::stoi((*it)[1]));
  }
  return pids;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

class QuitTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Stopping the FIDO emulator fails when the parameter says so.
    if (GetParam()) {
      script_.kill_webauthn_error = process::ProcessManagerError::interface_emulation_error();
    }
    auto manager =
        std::make_shared<process::ProcessManager>(std::make_unique<FakeExecutor>(script_));
    test_ = build_app(TrayHost::Present, {}, commands::State{nullptr, manager, {}});
    ASSERT_NE(test_.app, nullptr);
  }
  void TearDown() override {
    for (pid_t pid : spawned(log_.text())) ::kill(pid, SIGKILL);
  }
  ExecutorScript script_;
  LogCapture log_;
  TestApp test_;
};

// The death test's child runs the whole quit: both emulators started, then "quit".
TEST_P(QuitTest, StopsTheEmulatorsAndEndsWithZeroEvenWhenAStopFails) {
  const bool stop_fails = GetParam();
  EXPECT_EXIT(
      {
        auto& manager = *test_.app->state().process_manager;
        (void)manager.spawn_process(config::CreatableInterface::Pcsc);
        (void)manager.spawn_process(config::CreatableInterface::Webauthn);
        handle(test_, "quit");
      },
      ::testing::ExitedWithCode(0), "");
  const auto pids = spawned(log_.text());
  ASSERT_EQ(pids.size(), 2u) << log_.text();
  if (stop_fails) {
    EXPECT_TRUE(
        log_.contains("ERROR tarnwell::system_tray] Couldn't terminate all processes: "
                      "InterfaceEmulationError\n"))
        << log_.text();
  } else {
    EXPECT_FALSE(log_.contains("Couldn't terminate")) << log_.text();
    for (pid_t pid : pids) EXPECT_FALSE(alive(pid)) << pid;
  }
}

INSTANTIATE_TEST_SUITE_P(StopsSucceed, QuitTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(StopFails, QuitTest, ::testing::Values(true));

// Without a tray the window would be hidden with no way to open it: it is shown at start.
class NoTrayTest : public ::testing::TestWithParam<bool> {};

TEST_P(NoTrayTest, ShowsTheWindowAtStartAndSaysWhy) {
  LogCapture log;
  // With a watcher that has no host registered, or no watcher at all.
  std::optional<FakeStatusNotifierWatcher> watcher;
  if (GetParam()) watcher.emplace(false);
  TestApp test = build_app(TrayHost::Absent);
  ASSERT_NE(test.app, nullptr);
  EXPECT_EQ(test.app->tray_icon(), nullptr);
  EXPECT_TRUE(test.window().is_visible());
  ASSERT_NE(test.view(), nullptr);
  EXPECT_TRUE(wait_for_load(test.view()));
  EXPECT_TRUE(
      log.contains("WARN  tarnwell::system_tray] Couldn't show the tray icon, the main "
                   "window is shown instead: NoStatusNotifierHost("))
      << log.text();
}

INSTANTIATE_TEST_SUITE_P(WatcherWithoutHost, NoTrayTest, ::testing::Values(true));
INSTANTIATE_TEST_SUITE_P(NoWatcher, NoTrayTest, ::testing::Values(false));

}  // namespace
}  // namespace tarnwell::testing
