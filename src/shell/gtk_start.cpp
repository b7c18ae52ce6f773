#include "shell/gtk_start.hpp"

#include <gtk/gtk.h>

#include "shell/glib_log.hpp"

namespace tarnwell::shell {

std::expected<void, ShellError> start_gtk() {
  route_glib_log();
  g_set_prgname("tarnwell");
  // GDK would otherwise load the OpenGL driver at start just to choose visuals, which on its
  // own costs about 30 MB for an app that mostly sits in the tray. The web view draws without
  // GDK's GL. A value the user set is kept.
  if (g_getenv("GDK_GL") == nullptr) {
    g_setenv("GDK_GL", "disable", TRUE);
    set_program_disabled_gl(true);
  }
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(ShellError::DisplayUnavailable);
  return {};
}

}  // namespace tarnwell::shell
