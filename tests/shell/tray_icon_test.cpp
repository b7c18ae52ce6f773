// The tray icon as a tray host meets it on the session bus: the item, its menu, and the watcher
// it follows for its whole life.
#include "shell/tray_icon.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/support/fake_watcher.hpp"
#include "shell/support/gui.hpp"
#include "shell/system_tray.hpp"

namespace tarnwell::testing {
namespace {

// A reply in GVariant text form, or "error: " and its message.
using Reply = std::string;

// What reached the icon's handlers.
struct Seen {
  std::vector<std::string> menu_clicks;
  std::vector<shell::IconClick> icon_clicks;
  std::vector<std::string> shown;  // "shown", or the reason why not
};

std::unique_ptr<shell::TrayIcon> make_icon(Seen& seen) {
  auto icon = shell::TrayIcon::create(
      shell::create_tray_menu(),
      shell::TrayIconHandlers{[&](std::string_view id) { seen.menu_clicks.emplace_back(id); },
                              [&](shell::IconClick click) { seen.icon_clicks.push_back(click); },
                              [&](const std::expected<void, shell::TrayIconError>& shown) {
                                seen.shown.push_back(shown ? "shown"
                                                           : debug_form::debug(shown.error()));
                              }});
  EXPECT_TRUE(icon.has_value()) << debug_form::debug(icon.error());
  return icon ? std::move(*icon) : nullptr;
}

Reply wait(std::future<std::expected<std::string, std::string>> reply) {
  EXPECT_TRUE(run_until(
      [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const auto got = reply.get();
  return got ? *got : "error: " + got.error();
}

Reply call_menu(FakeStatusNotifierWatcher& host, const char* method, const char* arguments) {
  return wait(host.call_item("/MenuBar", "com.canonical.dbusmenu", method, arguments));
}

Reply item_property(FakeStatusNotifierWatcher& host, const char* name) {
  return wait(host.call_item("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                             std::string("('org.kde.StatusNotifierItem', '") + name + "')"));
}

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.emplace(true);
    icon_ = make_icon(seen_);
    ASSERT_NE(icon_, nullptr);
    ASSERT_TRUE(run_until([&] { return icon_->shown(); }));
  }
  std::optional<FakeStatusNotifierWatcher> host_;
  Seen seen_;
  std::unique_ptr<shell::TrayIcon> icon_;
};

TEST_F(TrayIconTest, RegistersAnItemThatAHostCanDraw) {
  EXPECT_EQ(host_->registered_items(), 1);
  EXPECT_TRUE(host_->last_item().starts_with("org.kde.StatusNotifierItem-")) << host_->last_item();
  EXPECT_EQ(seen_.shown, (std::vector<std::string>{"shown"}));
  const std::pair<const char*, const char*> properties[] = {
      {"Title", "(<'Tarnwell'>,)"},           {"Status", "(<'Active'>,)"},
      {"IconName", "(<'tarnwell'>,)"},        {"ItemIsMenu", "(<false>,)"},
      {"Menu", "(<objectpath '/MenuBar'>,)"},
  };
  for (const auto& [name, expected] : properties) {
    EXPECT_EQ(item_property(*host_, name), Reply(expected)) << name;
  }
  // The image itself goes along for hosts without the icon theme: 16 to 64 pixels square.
  const Reply pixmaps = item_property(*host_, "IconPixmap");
  EXPECT_NE(pixmaps.find("(16, 16, "), std::string::npos) << pixmaps.substr(0, 100);
  EXPECT_NE(pixmaps.find("(64, 64, "), std::string::npos);
}

// The menu as a host reads and draws it: the items in order, the separator, Quit's shortcut,
// and Hide disabled while the window is hidden.
TEST_F(TrayIconTest, ExportsTheMenuInItsOrder) {
  EXPECT_EQ(call_menu(*host_, "GetLayout", "(0, -1, @as [])"),
            "(1, (0, {'children-display': <'submenu'>}, ["
            "<(1, {'label': <'Show'>, 'enabled': <true>}, @av [])>, "
            "<(2, {'label': <'Hide'>, 'enabled': <false>}, @av [])>, "
            "<(3, {'type': <'separator'>}, @av [])>, "
            "<(4, {'label': <'Quit'>, 'enabled': <true>, 'shortcut': <[['Control', 'q']]>}, "
            "@av [])>]))");
  EXPECT_EQ(call_menu(*host_, "GetProperty", "(2, 'label')"), "(<'Hide'>,)");
  EXPECT_EQ(call_menu(*host_, "GetGroupProperties", "([4], ['label'])"),
            Reply("([(4, {'label': <'Quit'>})],)"));
  EXPECT_TRUE(call_menu(*host_, "GetLayout", "(9, -1, @as [])").starts_with("error: "));
}

TEST_F(TrayIconTest, ReportsClicksOnEnabledItemsAndOnTheIcon) {
  EXPECT_EQ(call_menu(*host_, "Event", "(1, 'clicked', <0>, uint32 0)"), "()");
  // Hide is disabled, the separator is no item, Quit is only hovered, 9 is no id.
  EXPECT_EQ(call_menu(*host_, "Event", "(2, 'clicked', <0>, uint32 0)"), "()");
  EXPECT_EQ(call_menu(*host_, "EventGroup",
                      "([(3, 'clicked', <0>, uint32 0), "
                      "(4, 'hovered', <0>, uint32 0), "
                      "(9, 'clicked', <0>, uint32 0)],)"),
            "([9],)");
  icon_->menu().set_enabled("hide", true);
  EXPECT_EQ(call_menu(*host_, "EventGroup", "([(2, 'clicked', <0>, uint32 0)],)"), "([],)");
  EXPECT_EQ(seen_.menu_clicks, (std::vector<std::string>{"show", "hide"}));

  for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
    EXPECT_EQ(wait(host_->call_item("/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                                    "(5, 5)")),
              "()")
        << method;
  }
  EXPECT_EQ(seen_.icon_clicks, (std::vector<shell::IconClick>{shell::IconClick::Activate,
                                                              shell::IconClick::SecondaryActivate,
                                                              shell::IconClick::ContextMenu}));
}

TEST_F(TrayIconTest, TellsHostsWhenAnItemIsEnabledOrNot) {
  icon_->menu().set_enabled("show", false);
  EXPECT_FALSE(icon_->menu().enabled("show"));
  EXPECT_EQ(call_menu(*host_, "GetProperty", "(1, 'enabled')"), Reply("(<false>,)"));
  icon_->menu().set_enabled("show", true);
  EXPECT_EQ(call_menu(*host_, "GetProperty", "(1, 'enabled')"), Reply("(<true>,)"));
}

// A tray that comes later, a host that ends behind its watcher, a watcher that goes and comes
// back: each change is told once, and the icon registers with every new watcher.
TEST(TrayIconWatch, FollowsTheWatcherForItsWholeLife) {
  Seen seen;
  auto icon = make_icon(seen);
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(run_until([&] { return !seen.shown.empty(); }));
  EXPECT_EQ(seen.shown,
            (std::vector<std::string>{
                "NoStatusNotifierHost(\"no StatusNotifier watcher on the session bus\")"}));

  std::optional<FakeStatusNotifierWatcher> watcher(std::in_place, false);
  ASSERT_TRUE(run_until([&] { return watcher->registered_items() == 1; }));
  run_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(icon->shown());
  EXPECT_EQ(seen.shown.size(), 1u);  // still not shown: nothing new to tell

  watcher->set_host_registered(true);
  ASSERT_TRUE(run_until([&] { return icon->shown(); }));
  watcher->set_host_registered(false);
  ASSERT_TRUE(run_until([&] { return !icon->shown(); }));
  EXPECT_EQ(seen.shown.back(), "NoStatusNotifierHost(\"no StatusNotifier host is registered\")");

  watcher.reset();
  watcher.emplace(true);
  ASSERT_TRUE(run_until([&] { return icon->shown(); }));
  EXPECT_EQ(watcher->registered_items(), 1);
  watcher.reset();
  ASSERT_TRUE(run_until([&] { return !icon->shown(); }));
  EXPECT_EQ(seen.shown,
            (std::vector<std::string>{
                "NoStatusNotifierHost(\"no StatusNotifier watcher on the session bus\")",
                "shown",
                "NoStatusNotifierHost(\"no StatusNotifier host is registered\")",
                "shown",
                "NoStatusNotifierHost(\"no StatusNotifier watcher on the session bus\")",
            }));
}

// Without a session bus's address GLib would launch a bus of its own; none is asked for.
TEST(TrayIconWatch, NeedsASessionBus) {
  const std::string address = g_getenv("DBUS_SESSION_BUS_ADDRESS") ?: "";
  const std::string runtime = g_getenv("XDG_RUNTIME_DIR") ?: "";
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  g_unsetenv("XDG_RUNTIME_DIR");
  auto icon = shell::TrayIcon::create(shell::create_tray_menu(), {});
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
  if (!runtime.empty()) g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
  ASSERT_FALSE(icon.has_value());
  EXPECT_EQ(icon.error().kind, shell::TrayIconError::Kind::NoSessionBus);
}

}  // namespace
}  // namespace tarnwell::testing
