#pragma once

#include <string_view>

// A fatal start-up failure shown on the desktop, for a tray app started at login whose standard
// error nobody reads.
namespace tarnwell::shell {

// Shows `message` in a small native error dialog titled "Tarnwell couldn't start", with `fix`
// (when known) and the error's debug form below it, and returns once the user has closed it.
// Shows nothing, and returns at once, when no display can be opened, when called from a thread
// other than the one that installed it, or while another failure is shown.
void show_failure_dialog(std::string_view message, std::string_view error_debug_form,
                         std::string_view fix);

// Makes every fatal failure of the program (`app::fatal`) show `show_failure_dialog` too, from
// the calling thread on.
void install_failure_dialog();

}  // namespace tarnwell::shell
