#pragma once

#include <string>
#include <string_view>

#include <glib.h>

#include "base/logger.hpp"

// GLib's, GTK's and WebKit's own messages go to the program's log, under their log domain as
// the target ("Gtk", "GLib-GObject"; "glib" when a message has none), through the same filter.
namespace tarnwell::shell {

// The logger's level for a GLib level: ERROR and CRITICAL are errors, WARNING a warning,
// MESSAGE and INFO are info, DEBUG is debug.
logger::Level level_for(GLogLevelFlags level);

// The target for a log domain.
std::string target_for(const char* domain);

// Makes the logger GLib's only log writer. Call it before GTK starts; later calls do nothing.
void route_glib_log();

// What the log says in place of the web engine's complaint that GDK's GL is "disabled via
// GDK_DEBUG", when the program turned it off (see `start_gtk`): at info level, under
// `tarnwell::shell`.
inline constexpr std::string_view kProgramDisabledGl =
    "Tarnwell turned GDK's OpenGL off (GDK_GL=disable) to save memory, and the page is drawn "
    "without it; to turn it on, start Tarnwell with GDK_GL set to another value, such as an empty "
    "one (GDK_GL= tarnwell)";

// Says whether the program turned GDK's GL off itself, which the engine's GL complaint then
// blames on GDK_DEBUG.
void set_program_disabled_gl(bool disabled);

}  // namespace tarnwell::shell
