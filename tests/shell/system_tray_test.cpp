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
  EXPECT_STREQ(gtk_window_get_title(gtk), "Tarnwell");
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

// A reply in GVariant text form, or "error: " and its message.
using Reply = std::string;

Reply call(TestApp& test, const char* path, const char* interface, const char* method,
           const char* arguments) {
  auto reply = test.watcher->call_item(path, interface, method, arguments);
  EXPECT_TRUE(run_until(
      [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const auto got = reply.get();
  return got ? *got : "error: " + got.error();
}

Reply click_item(TestApp& test, int item) {
  const std::string event = "(" + std::to_string(item) + ", 'clicked', <0>, uint32 0)";
  return call(test, "/MenuBar", "com.canonical.dbusmenu", "Event", event.c_str());
}

Reply click_icon(TestApp& test, const char* method) {
  return call(test, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, "(10, 10)");
}

// The enabled states of "Show" and "Hide" as the tray's host reads them.
std::pair<Reply, Reply> show_and_hide_enabled(TestApp& test) {
  return {call(test, "/MenuBar", "com.canonical.dbusmenu", "GetProperty", "(1, 'enabled')"),
          call(test, "/MenuBar", "com.canonical.dbusmenu", "GetProperty", "(2, 'enabled')")};
}

TEST_F(SystemTrayTest, TheTrayMenuReachesTheHookOverTheBus) {
  EXPECT_EQ(click_item(test_, 1), "()");  // "Show"
  EXPECT_TRUE(run_until([&] { return test_.window().is_visible(); }));
  EXPECT_EQ(click_item(test_, 2), "()");  // "Hide"
  EXPECT_TRUE(run_until([&] { return !test_.window().is_visible(); }));
}

// Hosts that draw no menu (a left click sends Activate, a middle one SecondaryActivate, a right
// one ContextMenu) still lead to the window: each click toggles it, ContextMenu shows it.
TEST_F(SystemTrayTest, EveryClickOnTheIconLeadsToTheWindow) {
  const std::pair<const char*, bool> clicks[] = {
      {"Activate", true},           {"Activate", false},   {"SecondaryActivate", true},
      {"SecondaryActivate", false}, {"ContextMenu", true}, {"ContextMenu", true},
  };
  for (const auto& [method, visible] : clicks) {
    ASSERT_EQ(click_icon(test_, method), "()") << method;
    EXPECT_EQ(test_.window().is_visible(), visible) << method;
  }
}

TEST_F(SystemTrayTest, ShowAndHideAreEnabledByTheWindowsState) {
  const Reply on("(<true>,)");
  const Reply off("(<false>,)");
  EXPECT_EQ(show_and_hide_enabled(test_), std::make_pair(on, off));
  handle(test_, "show");
  EXPECT_EQ(show_and_hide_enabled(test_), std::make_pair(off, on));
  // Closed from the desktop, it is hidden as well.
  gtk_window_close(test_.window().gtk_window());
  ASSERT_TRUE(run_until([&] { return !test_.window().is_visible(); }));
  EXPECT_EQ(show_and_hide_enabled(test_), std::make_pair(on, off));
}

// "Quit Ctrl+Q" in the menu: the key quits in the window too, whatever has the focus in it.
TEST_F(SystemTrayTest, CtrlQInTheWindowQuits) {
  handle(test_, "show");
  ASSERT_TRUE(wait_for_load(test_.view()));
  gtk_widget_grab_focus(GTK_WIDGET(test_.view()));
  EXPECT_EXIT(press_key(test_.window().gtk_window(), GDK_KEY_q, GDK_CONTROL_MASK),
              ::testing::ExitedWithCode(0), "");
  press_key(test_.window().gtk_window(), GDK_KEY_q, static_cast<GdkModifierType>(0));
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
  EXPECT_FALSE(test.app->tray_shown());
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

Json page_frame(TestApp& test) {
  return evaluate(test.view(), "return document.documentElement.dataset.windowFrame ?? null;");
}

// A tray that starts after the app (autostarted before the panel) gets the icon, and a window
// that is open only for the lack of it goes to the tray, without its frame; one the user has
// used meanwhile stays as it is.
class TrayLaterTest : public ::testing::TestWithParam<bool> {};

TEST_P(TrayLaterTest, TakesTheIconAndHidesTheUntouchedWindow) {
  const bool touched = GetParam();
  LogCapture log;
  TestApp test = build_app(TrayHost::Absent);
  ASSERT_NE(test.app, nullptr);
  ASSERT_TRUE(test.window().is_visible());
  EXPECT_TRUE(test.window().decorated());
  ASSERT_TRUE(wait_for_load(test.view()));
  EXPECT_EQ(page_frame(test), Json("desktop"));
  if (touched) press_key(test.window().gtk_window(), GDK_KEY_a, static_cast<GdkModifierType>(0));

  FakeStatusNotifierWatcher tray(true);
  ASSERT_TRUE(run_until([&] { return test.app->tray_shown(); }));
  run_for(std::chrono::milliseconds(100));
  EXPECT_EQ(tray.registered_items(), 1);
  EXPECT_EQ(test.window().is_visible(), touched);
  EXPECT_EQ(test.window().decorated(), touched);
  EXPECT_EQ(page_frame(test), touched ? Json("desktop") : Json(nullptr));
  EXPECT_TRUE(log.contains("INFO  tarnwell::system_tray] A tray shows the icon now\n"))
      << log.text();
}

INSTANTIATE_TEST_SUITE_P(Untouched, TrayLaterTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Touched, TrayLaterTest, ::testing::Values(true));

// A tray that goes away must not leave the user without a way in.
TEST(TrayGoneTest, ShowsTheWindowWithTheDesktopsFrame) {
  LogCapture log;
  TestApp test = build_app(TrayHost::Present);
  ASSERT_NE(test.app, nullptr);
  ASSERT_FALSE(test.window().is_visible());
  test.watcher.reset();
  ASSERT_TRUE(run_until([&] { return test.window().is_visible(); }));
  EXPECT_TRUE(test.window().decorated());
  ASSERT_TRUE(wait_for_load(test.view()));
  EXPECT_EQ(page_frame(test), Json("desktop"));
  EXPECT_TRUE(
      log.contains("WARN  tarnwell::system_tray] The tray no longer shows the icon, the main "
                   "window is shown instead: NoStatusNotifierHost(\"no StatusNotifier watcher on "
                   "the session bus\")\n"))
      << log.text();
}

}  // namespace
}  // namespace tarnwell::testing

namespace tarnwell::testing {
namespace {

// A visible tooltip window of the process, if any.
bool tooltip_shown() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next) {
    if (gtk_window_get_window_type(GTK_WINDOW(window->data)) == GTK_WINDOW_POPUP &&
        gtk_widget_get_mapped(GTK_WIDGET(window->data)) &&
        g_str_equal(G_OBJECT_TYPE_NAME(window->data), "GtkTooltipWindow")) {
      shown = true;
    }
  }
  g_list_free(windows);
  return shown;
}

// A tooltip that shows when the window is hidden goes with it, and does not come back on its own
// at the next show, away from the pointer.
TEST_F(SystemTrayTest, ATooltipIsHiddenWithItsWindow) {
  handle(test_, "show");
  ASSERT_TRUE(wait_for_load(test_.view()));
  GtkWidget* view = GTK_WIDGET(test_.view());
  evaluate(test_.view(), R"(
    const tip = document.createElement('div');
    tip.title = 'Select a group';
    tip.style = 'position: fixed; inset: 0; z-index: 99';
    document.body.append(tip);)");
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(view), &x, &y);
  for (int step = 0; step < 5; ++step) {
    gdk_device_warp(gdk_seat_get_pointer(seat), gdk_screen_get_default(), x + 200 + step, y + 200);
    run_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(run_until([] { return tooltip_shown(); }, std::chrono::seconds(5)))
      << "no tooltip came up";
  handle(test_, "hide");
  run_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(tooltip_shown());
  handle(test_, "show");
  run_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(tooltip_shown());
}

}  // namespace
}  // namespace tarnwell::testing
