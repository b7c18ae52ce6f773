#pragma once

#include <string>

// What the shell reports to the program's tray and window hooks.
namespace tarnwell::shell {

// A click on the tray menu's item `id`. The indicator protocol reports no clicks on the icon
// itself, so menu clicks are the only tray events.
struct TrayEvent {
  std::string id;
};

// Something that happened to the window labelled `label`.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused };
  std::string label;
  Kind kind;
};

// What the shell does after the hook has seen an event. Only a close request can be kept from
// its default (the window closes); every other event gets the default whatever the hook says.
enum class EventHandling { Default, PreventDefault };

}  // namespace tarnwell::shell
