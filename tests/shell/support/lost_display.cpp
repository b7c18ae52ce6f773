/*
 * Ends this process's own X connection by naming one of its windows to XKillClient from a second
 * connection; the window must be realised.
 */
#include "shell/support/lost_display.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tarnwell::testing {

bool lose_display(GtkWindow* window) {
  Display* other = XOpenDisplay(nullptr);
  if (other == nullptr) return false;
  XKillClient(other, gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
  XSync(other, False);
  XCloseDisplay(other);
  return true;
}

}  // namespace tarnwell::testing
