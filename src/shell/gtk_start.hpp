#pragma once

#include <expected>

#include "shell/shell_error.hpp"

namespace tarnwell::shell {

// Starts GTK the way the program runs it: GLib's messages routed to the log, the program named
// "tarnwell", GDK's OpenGL off unless the user set GDK_GL, then GTK on the display. Fails with
// `DisplayUnavailable` when there is no display. Calling it again does nothing more.
std::expected<void, ShellError> start_gtk();

}  // namespace tarnwell::shell
