#pragma once

#include <string>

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

}  // namespace tarnwell::shell
