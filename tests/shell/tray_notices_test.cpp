#include "shell/tray_notices.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/gtk_menu.hpp"
#include "shell/support/gui.hpp"
#include "shell/system_tray.hpp"
#include "support/fake_executor.hpp"
#include "support/log_capture.hpp"

namespace tarnwell::shell {
namespace {

using Lines = std::vector<std::string>;

TEST(EmulatorNotices, NameEachEmulatorThatStoppedByItselfUntilTheUserActs) {
  process::EmulatorReport report;
  EXPECT_EQ(emulator_notices(report), Lines{});
  report.pcsc = {false, false, "vicc: error: lost the reader (exit status: 3)"};
  EXPECT_EQ(emulator_notices(report),
            Lines{"PC/SC emulator stopped: vicc: error: lost the reader (exit status: 3)"});
  report.pcsc.restarting = true;
  report.webauthn = {true, false, "signal: 9 (SIGKILL)"};
  EXPECT_EQ(emulator_notices(report),
            (Lines{"FIDO emulator restarted after it stopped: signal: 9 (SIGKILL)",
                   "PC/SC emulator stopped: vicc: error: lost the reader (exit status: 3) "
                   "(restarting)"}));
  // A long reason is cut, never inside a character.
  report.webauthn = {false, false, std::string(200, 'x') + "\xc3\xa9"};
  report.pcsc = {false, false, std::string(97, 'y') + "\xc3\xa9\xc3\xa9\xc3\xa9"};
  const auto lines = emulator_notices(report);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 120u);
  EXPECT_TRUE(lines[0].ends_with("x..."));
  EXPECT_TRUE(g_utf8_validate(lines[1].c_str(), -1, nullptr)) << lines[1];
  EXPECT_LE(lines[1].size(), 120u);
}

Lines titles(GtkWidget* menu) {
  Lines result;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    GtkMenuItem* menu_item = GTK_MENU_ITEM(item->data);
    result.push_back(GTK_IS_SEPARATOR_MENU_ITEM(menu_item) ? "---"
                                                           : gtk_menu_item_get_label(menu_item));
  }
  g_list_free(items);
  return result;
}

TEST(SetMenuNotices, PutsTheLinesAboveTheMenuAndReplacesThemLater) {
  GtkWidget* menu = build_gtk_menu(create_tray_menu(), [](std::string_view) {});
  const Lines plain = titles(menu);
  int clicks = 0;
  set_menu_notices(GTK_MENU(menu), {"FIDO emulator stopped: a", "PC/SC emulator stopped: b"},
                   [&] { ++clicks; });
  Lines expected = {"FIDO emulator stopped: a", "PC/SC emulator stopped: b", "---"};
  expected.insert(expected.end(), plain.begin(), plain.end());
  EXPECT_EQ(titles(menu), expected);

  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
  g_list_free(items);
  EXPECT_EQ(clicks, 1);

  set_menu_notices(GTK_MENU(menu), {"PC/SC emulator stopped: c"}, [] {});
  expected = {"PC/SC emulator stopped: c", "---"};
  expected.insert(expected.end(), plain.begin(), plain.end());
  EXPECT_EQ(titles(menu), expected);

  set_menu_notices(GTK_MENU(menu), {}, [] {});
  EXPECT_EQ(titles(menu), plain);
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

}  // namespace
}  // namespace tarnwell::shell

namespace tarnwell::testing {
namespace {

std::string first_title(shell::Application& app) {
  GList* items = gtk_container_get_children(GTK_CONTAINER(app.tray_icon()->menu()));
  std::string title = items != nullptr && !GTK_IS_SEPARATOR_MENU_ITEM(items->data)
                          ? gtk_menu_item_get_label(GTK_MENU_ITEM(items->data))
                          : "";
  g_list_free(items);
  return title;
}

// The app's tray, following a process manager whose card emulator dies half a second after its
// start; its restart is not due for an hour.
TEST(TrayNoticesInTheApp, ALineTellsOfAnEmulatorThatStoppedUntilTheUserSwitchesIt) {
  LogCapture log;
  ExecutorScript script;
  script.emulator = process::Command{"sh", {"-c", "sleep 0.5; exit 1"}, {}};
  auto manager = std::make_shared<process::ProcessManager>(
      std::make_unique<FakeExecutor>(script),
      process::SupervisionOptions{std::nullopt, process::RestartPolicy{{std::chrono::hours(1)}}});
  auto test = build_app(TrayHost::Present, {}, commands::State{nullptr, manager, {}});
  ASSERT_NE(test.app, nullptr);
  shell::follow_emulator_notices(*test.app);
  EXPECT_EQ(first_title(*test.app), "Show");

  ASSERT_TRUE(manager->spawn_process(config::CreatableInterface::Pcsc).has_value());
  const auto started = std::chrono::steady_clock::now();
  const std::string line = "PC/SC emulator stopped: exit status: 1 (restarting)";
  EXPECT_TRUE(run_until([&] { return first_title(*test.app) == line; }, std::chrono::seconds(20)))
      << first_title(*test.app);
  // Half a second of life, then within a second on the menu.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));

  // The user switches it off: the line goes.
  EXPECT_FALSE(manager->kill_process(config::CreatableInterface::Pcsc).has_value());
  EXPECT_TRUE(run_until([&] { return first_title(*test.app) == "Show"; }));
}

}  // namespace
}  // namespace tarnwell::testing
