#pragma once

#include <string>

// What the shell reports to the program's tray and window hooks.
namespace tarnwell::shell {

// A click on the tray menu's item `id`. The indicator protocol reports no clicks on the icon
// itself, so menu clicks are the only tray events.
struct TrayEvent {
  std::string id;
};

// Something that happened to the window labelled `label`. The shell's default handling follows
// every event whatever the hook does: a close request closes the window.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused };
  std::string label;
  Kind kind;
};

}  // namespace tarnwell::shell
