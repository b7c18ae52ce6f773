#pragma once

#include <string>

// What the shell reports to the program's tray and window hooks.
namespace tarnwell::shell {

// A click in the tray: on the menu's item `id` (or its accelerator in the window), or on the
// icon itself (`id` empty): the host's primary activation (mostly the left button), its
// secondary one (the middle button), or a request for the menu from a host that draws none.
struct TrayEvent {
  enum class Kind { MenuItem, Activate, SecondaryActivate, ContextMenu };
  std::string id;
  Kind kind = Kind::MenuItem;
};

// Something that happened to the window labelled `label`.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Shown, Hidden };
  std::string label;
  Kind kind;
};

// What the shell does after the hook has seen an event. Only a close request can be kept from
// its default (the window closes); every other event gets the default whatever the hook says.
enum class EventHandling { Default, PreventDefault };

}  // namespace tarnwell::shell
