#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "shell/tray_menu.hpp"

namespace tarnwell::shell {

// The object path the tray icon's menu is exported at.
inline constexpr const char* kMenuObjectPath = "/MenuBar";

// A tray menu exported on the session bus as the desktop's menu protocol has it
// (com.canonical.dbusmenu, version 3), so that a tray host draws it: one flat level of items
// under the root 0, labels, separators, enabled states and accelerators as shortcuts. The menu's
// own items keep the ids 1, 2, ... in its order for as long as the menu lives, and notice lines
// get ids never used before, so that a host acting on a layout it read before a change can
// reach no other item than the one it meant (or none). A host's "clicked" event on an item calls
// `on_click` with the item's id text, on the main loop. Main thread only; unexported when
// destroyed.
class DBusMenu {
 public:
  // Exports `menu` at `kMenuObjectPath` on `bus`. False in `exported()` when the path is taken.
  DBusMenu(GDBusConnection* bus, const TrayMenu& menu,
           std::function<void(std::string_view id)> on_click);
  ~DBusMenu();
  DBusMenu(const DBusMenu&) = delete;
  DBusMenu& operator=(const DBusMenu&) = delete;

  bool exported() const { return registration_ != 0; }
  // Makes the item `id` clickable or not, and tells the hosts. Unknown ids are ignored.
  void set_enabled(std::string_view id, bool enabled);
  // Whether the item `id` is clickable now (false for unknown ids).
  bool enabled(std::string_view id) const;
  // Puts `lines` at the top of the menu, followed by a separator, in place of the lines an
  // earlier call put there (none: nothing, and no separator), and tells the hosts. A click on a
  // line calls `on_click`.
  void set_notices(const std::vector<std::string>& lines, std::function<void()> on_click);

 private:
  struct Item {
    int number = 0;  // the item's id on the bus
    std::string id;  // empty for a separator and a notice
    std::string label;
    std::vector<std::string> shortcut;
    bool enabled = true;
    bool notice = false;
  };
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self);
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError**, gpointer self);
  GVariant* properties(int number, const std::vector<std::string>& names) const;
  GVariant* layout(const std::vector<std::string>& names) const;
  void clicked(int number) const;
  // The item with the id `number` on the bus, or null.
  const Item* find(int number) const;
  bool known(int number) const { return number == 0 || find(number) != nullptr; }

  GDBusConnection* bus_;
  std::vector<Item> items_;        // in the menu's order: the notices, then the menu's own
  int next_notice_number_ = 1000;  // above any menu's own ids
  std::function<void(std::string_view id)> on_click_;
  std::function<void()> on_notice_click_;
  guint registration_ = 0;
  guint revision_ = 1;
};

}  // namespace tarnwell::shell
