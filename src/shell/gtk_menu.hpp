#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <gtk/gtk.h>

#include "shell/tray_menu.hpp"

namespace tarnwell::shell {

// A key with its modifiers, as GTK takes accelerators.
struct Accelerator {
  guint key;
  GdkModifierType modifiers;
};

// Reads accelerator text such as "Cmd+Q" or "Ctrl+Shift+H": modifiers joined by "+" before one
// key. "Cmd", "CmdOrCtrl" and "Ctrl" stand for Control (the command key on Linux), "Shift",
// "Alt" and "Super" for themselves, in any letter case. Nothing for text it cannot read.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// The menu as GTK widgets; a click on an item calls `on_click` with the item's id, on the main
// thread. Accelerators are shown beside their items (Cmd+Q as Ctrl+Q); they are labels only and
// trigger nothing while the menu is closed. The caller owns the returned (sunk) menu and ends it
// with gtk_widget_destroy and g_object_unref.
GtkWidget* build_gtk_menu(const TrayMenu& menu, std::function<void(std::string_view id)> on_click);

}  // namespace tarnwell::shell
