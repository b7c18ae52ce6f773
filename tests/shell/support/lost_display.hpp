#pragma once

#include <gtk/gtk.h>

// Kept apart from the tests, as Xlib's macros (None, Bool, Status) clash with GoogleTest's names.
namespace tarnwell::testing {

// Has the X server drop this process's display connection, as it does when the desktop session
// ends: a second connection kills the client that owns `window`. False when no second
// connection could be opened.
bool lose_display(GtkWindow* window);

}  // namespace tarnwell::testing
