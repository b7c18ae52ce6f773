#include "shell/termination.hpp"

#include <csignal>
#include <cstdlib>
#include <utility>

#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wayland-client-core.h>

namespace tarnwell::shell {
namespace {

std::function<void()>& end_hook() {
  static std::function<void()> hook;
  return hook;
}

// Without a hook (no application any more) the signal gets its default effect.
gboolean on_signal(gpointer signal) {
  if (end_hook()) end_hook()();
  std::signal(GPOINTER_TO_INT(signal), SIG_DFL);
  std::raise(GPOINTER_TO_INT(signal));
  return G_SOURCE_REMOVE;
}

// Xlib ends the process when this returns, so the end hook runs first; the display is gone, and
// stopping the emulators needs none.
int on_display_lost(Display*) {
  if (end_hook()) end_hook()();
  std::_Exit(1);
}

// The compositor went away (the session ended or it crashed). Seen ahead of GDK's own event
// source, which would end the process with 1 on the same hang-up.
gboolean on_wayland_hangup(gint, GIOCondition, gpointer) {
  if (end_hook()) end_hook()();
  std::_Exit(1);
}

}  // namespace

void install_termination_handlers(std::function<void()> end) {
  static bool installed = false;
  end_hook() = std::move(end);
  if (installed) return;
  installed = true;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal, on_signal, GINT_TO_POINTER(signal));
  }
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) XSetIOErrorHandler(on_display_lost);
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // Higher than GDK's priority: the main loop then checks and runs this source alone.
    g_unix_fd_add_full(
        G_PRIORITY_HIGH, wl_display_get_fd(gdk_wayland_display_get_wl_display(display)),
        static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR), on_wayland_hangup, nullptr, nullptr);
  }
}

}  // namespace tarnwell::shell
