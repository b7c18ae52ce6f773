/*
 * Sends pointer events to the X server through XTest, adding the window's origin on the screen to
 * each point. The origin is read once, in the constructor, so a window that moves afterwards needs
 * a new RealPointer.
 */
#include "shell/support/real_pointer.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tarnwell::testing {

RealPointer::RealPointer(void* widget) : display_(GDK_DISPLAY_XDISPLAY(gdk_display_get_default())) {
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(widget)), &left_, &top_);
}

void RealPointer::move(int x, int y) const {
  auto* display = static_cast<Display*>(display_);
  XTestFakeMotionEvent(display, -1, left_ + x, top_ + y, CurrentTime);
  // Xlib buffers requests; without the flush the motion might not reach the server until later.
  XFlush(display);
}

void RealPointer::click() const {
  auto* display = static_cast<Display*>(display_);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

}  // namespace tarnwell::testing
