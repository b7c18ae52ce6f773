#pragma once

#include "shell/application.hpp"
#include "shell/events.hpp"
#include "shell/tray_menu.hpp"
#include "shell/window_settings.hpp"

// The tray menu and the shell's hooks for tray and window events.
namespace tarnwell::shell {

// The label the hooks find the main window by.
inline constexpr std::string_view kMainWindowLabel = "main";

// The main window: labelled "main", titled "Tarnwell", 550 x 400, neither resizable nor
// decorated, hidden at start, shown in the task bar, opening the front end at "/". (Without a
// tray, and on Wayland, the shell gives it the desktop's frame; without a tray it shows it.)
shell::WindowSettings main_window_settings();

// "Show", "Hide", a separator, and "Quit" with the accelerator "Cmd+Q" (Ctrl+Q, in the menu
// and in the window); ids "show", "hide" and "quit". "Hide" starts disabled, as the window
// starts hidden.
shell::TrayMenu create_tray_menu();

// Handles a tray event on the main thread:
// - "show" places the window "main" and shows it: on X11 with the tray at the top-right corner
//   of its monitor (a failed placement is logged and the window still shown), without the tray
//   where it is, on Wayland where the compositor puts it; which of these is logged once;
// - "hide" hides it;
// - "quit" ends the application with 0 (`Application::quit`, so `stop_emulators` runs first);
// - any other id does nothing;
// - a click on the icon (Activate, SecondaryActivate) hides a shown window and shows a hidden
//   one; a host's request for a menu it does not draw (ContextMenu) shows the window.
// A missing main window, or one that cannot be shown or hidden, ends the process with 101.
void system_tray_event_handler(shell::Application& app, const shell::TrayEvent& event);

// Keeps "Show" enabled only while the window "main" is hidden, and "Hide" only while it shows.
// While the tray shows the icon, a close request for the window (the desktop's close, the
// page's "close window") hides it to the tray instead, as for "hide". Every other event, and any
// close request without the tray, gets the shell's default: the window closes and the
// application ends.
shell::EventHandling window_event_handler(shell::Application& app, const shell::WindowEvent& event);

// The activate hook: another start of the program shows the window "main", as "show" does.
void show_main_window(shell::Application& app);

// The exit hook: stops every emulator process of the app's state before the process ends, on
// every way it ends. A failure is logged at error level under `tarnwell::system_tray` as
// "Couldn't terminate all processes: " and the error, and the exit goes on.
void stop_emulators(shell::Application& app);

}  // namespace tarnwell::shell
