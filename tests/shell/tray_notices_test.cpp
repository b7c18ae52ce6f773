#include "shell/tray_notices.hpp"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/support/fake_watcher.hpp"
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

// The menu's layout as a tray host reads it.
std::string layout(testing::FakeStatusNotifierWatcher& host) {
  auto reply = host.call_item("/MenuBar", "com.canonical.dbusmenu", "GetLayout", "(0, -1, @as [])");
  EXPECT_TRUE(testing::run_until(
      [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return reply.get().value_or("");
}

// The menu's entries as a tray host reads them, "---" for a separator.
Lines titles(testing::FakeStatusNotifierWatcher& host) {
  const std::string text = layout(host);
  static const std::regex kEntry(R"('label': <'([^']*)'>|'type': <'separator'>)");
  Lines result;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kEntry);
       it != std::sregex_iterator(); ++it) {
    result.push_back((*it)[1].matched ? (*it)[1].str() : "---");
  }
  return result;
}

// The id of the entry labelled `label` in the layout a host reads now, or -1.
int id_of(testing::FakeStatusNotifierWatcher& host, const std::string& label) {
  const std::string text = layout(host);
  const std::regex entry("\\((\\d+), \\{'label': <'" + label + "'>");
  std::smatch found;
  return std::regex_search(text, found, entry) ? std::stoi(found[1]) : -1;
}

void click(testing::FakeStatusNotifierWatcher& host, int id) {
  auto reply = host.call_item("/MenuBar", "com.canonical.dbusmenu", "Event",
                              "(" + std::to_string(id) + ", 'clicked', <0>, uint32 0)");
  EXPECT_TRUE(testing::run_until(
      [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
}

TEST(SetMenuNotices, PutsTheLinesAboveTheMenuAndReplacesThemLater) {
  testing::FakeStatusNotifierWatcher host(true);
  auto icon = TrayIcon::create(create_tray_menu(), {});
  ASSERT_TRUE(icon.has_value());
  ASSERT_TRUE(testing::run_until([&] { return host.registered_items() == 1; }));
  DBusMenu& menu = (*icon)->menu();
  const Lines plain = titles(host);
  EXPECT_EQ(plain, (Lines{"Show", "Hide", "---", "Quit"}));
  int clicks = 0;
  set_menu_notices(menu, {"FIDO emulator stopped: a", "PC/SC emulator stopped: b"},
                   [&] { ++clicks; });
  Lines expected = {"FIDO emulator stopped: a", "PC/SC emulator stopped: b", "---"};
  expected.insert(expected.end(), plain.begin(), plain.end());
  EXPECT_EQ(titles(host), expected);

  click(host, id_of(host, "FIDO emulator stopped: a"));
  EXPECT_TRUE(testing::run_until([&] { return clicks == 1; }));

  set_menu_notices(menu, {"PC/SC emulator stopped: c"}, [] {});
  expected = {"PC/SC emulator stopped: c", "---"};
  expected.insert(expected.end(), plain.begin(), plain.end());
  EXPECT_EQ(titles(host), expected);

  set_menu_notices(menu, {}, [] {});
  EXPECT_EQ(titles(host), plain);
}

// A host may act on a layout it read before the notices changed: its click must reach the entry
// it meant, or nothing, never the entry that now stands at that place (such as Quit).
TEST(SetMenuNotices, AClickOnAnEarlierLayoutReachesTheEntryItMeantOrNone) {
  testing::FakeStatusNotifierWatcher host(true);
  std::vector<std::string> clicked;
  int notice_clicks = 0;
  auto icon =
      TrayIcon::create(create_tray_menu(),
                       {.on_menu_click = [&](std::string_view id) { clicked.emplace_back(id); }});
  ASSERT_TRUE(icon.has_value());
  ASSERT_TRUE(testing::run_until([&] { return host.registered_items() == 1; }));
  DBusMenu& menu = (*icon)->menu();
  menu.set_enabled("hide", true);
  const int show_before = id_of(host, "Show");
  set_menu_notices(menu, {"PC/SC emulator stopped: a"}, [&] { ++notice_clicks; });
  const int hide_with_notices = id_of(host, "Hide");
  const int notice = id_of(host, "PC/SC emulator stopped: a");
  set_menu_notices(menu, {}, [&] { ++notice_clicks; });

  click(host, hide_with_notices);
  click(host, notice);
  click(host, show_before);
  testing::run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(clicked, (std::vector<std::string>{"hide", "show"}));
  EXPECT_EQ(notice_clicks, 0);
}

}  // namespace
}  // namespace tarnwell::shell

namespace tarnwell::testing {
namespace {

// The first entry of the app's tray menu, as the test's tray host reads it.
std::string first_title(TestApp& test) {
  const auto lines = shell::titles(*test.watcher);
  return lines.empty() ? "" : lines.front();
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
  EXPECT_EQ(first_title(test), "Show");

  ASSERT_TRUE(manager->spawn_process(config::CreatableInterface::Pcsc).has_value());
  const auto started = std::chrono::steady_clock::now();
  const std::string line = "PC/SC emulator stopped: exit status: 1 (restarting)";
  EXPECT_TRUE(run_until([&] { return first_title(test) == line; }, std::chrono::seconds(20)))
      << first_title(test);
  // Half a second of life, then within a second on the menu.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));

  // The user switches it off: the line goes.
  EXPECT_FALSE(manager->kill_process(config::CreatableInterface::Pcsc).has_value());
  EXPECT_TRUE(run_until([&] { return first_title(test) == "Show"; }));
}

}  // namespace
}  // namespace tarnwell::testing
