#pragma once

#include <functional>

// How the shell learns that the process is asked to end from outside the window.
namespace tarnwell::shell {

// Calls `end` on the main loop when SIGTERM (a session ending, `kill`), SIGINT (Ctrl+C) or
// SIGHUP (the terminal or session gone) arrives, and on the main thread when the connection to
// the X display or the Wayland compositor is lost (the desktop session ended under the app).
// `end` must not return. Installing again replaces the earlier `end`; with an empty one, the
// signals take their default effect and a lost display ends the process with 1. Main thread
// only, after GTK's start.
void install_termination_handlers(std::function<void()> end);

}  // namespace tarnwell::shell
