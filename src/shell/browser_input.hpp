#pragma once

#include <gdk/gdk.h>

// The input a web engine answers as a browser would, which the app's window must not.
namespace tarnwell::shell {

// Whether a key press is a browser's shortcut: history (Alt+Left/Right, the Back and Forward
// keys), zoom (Ctrl with plus, equals, minus or 0, also on the keypad) or reload (F5, Ctrl+R).
// Shift and the lock keys do not matter. Keys for editing text are never among them.
bool is_browser_key(guint keyval, GdkModifierType state);

// Whether a mouse button is one of the back and forward buttons (8 and 9).
bool is_history_button(guint button);

}  // namespace tarnwell::shell
