#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gdk/gdk.h>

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

// The accelerator as a tray menu shows it: the modifiers' names ("Control", "Alt", "Shift",
// "Super") and then the key's ("q"), as in the menu's "shortcut" property.
std::vector<std::string> shortcut_keys(const Accelerator& accelerator);

}  // namespace tarnwell::shell
