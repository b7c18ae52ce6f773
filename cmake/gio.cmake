# The set-up checks ask the session bus whether a tray host runs; no GTK is needed for that.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(tarnwell_core PUBLIC PkgConfig::GIO)
