#include "shell/termination.hpp"

#include <csignal>
#include <cstdlib>
#include <utility>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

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

}  // namespace

void install_termination_handlers(std::function<void()> end) {
  static bool installed = false;
  end_hook() = std::move(end);
  if (installed) return;
  installed = true;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal, on_signal, GINT_TO_POINTER(signal));
  }
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_display_lost);
}

}  // namespace tarnwell::shell
