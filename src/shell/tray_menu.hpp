#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

// What the tray icon's menu holds, independent of the toolkit that shows it.
namespace tarnwell::shell {

// One clickable entry, never checked. A click reports `id`.
struct MenuItem {
  std::string id;
  std::string title;
  // Accelerator text such as "Cmd+Q"; "Cmd" stands for the platform's command key (Control).
  // The menu shows it, and the key works in the window.
  std::optional<std::string> accelerator;
  // Whether it can be clicked at start; the program may change it later.
  bool enabled = true;
};

// A line between entries.
struct Separator {};

using MenuEntry = std::variant<MenuItem, Separator>;

// The entries, top to bottom.
struct TrayMenu {
  std::vector<MenuEntry> entries;
};

}  // namespace tarnwell::shell
