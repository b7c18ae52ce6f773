#pragma once

// Whether the desktop session has a D-Bus session bus to talk to.
namespace tarnwell::session_bus {

// True when DBUS_SESSION_BUS_ADDRESS is set or $XDG_RUNTIME_DIR/bus exists. Without either,
// GLib would try to launch a bus of its own, and a session without one has none: callers then
// leave the bus alone.
bool known();

}  // namespace tarnwell::session_bus
