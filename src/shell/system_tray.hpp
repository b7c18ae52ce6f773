#pragma once

#include "shell/application.hpp"
#include "shell/events.hpp"
#include "shell/tray_menu.hpp"
#include "shell/window_settings.hpp"

// The tray menu and the shell's hooks for tray and window events.
namespace tarnwell::shell {

// The label the hooks find the main window by.
inline constexpr std::string_view kMainWindowLabel = "main";

// The main window: labelled "main", titled "tarnwell", 550 x 400, neither resizable nor
// decorated, hidden at start, shown in the task bar, opening the front end at "/". (Without a
// tray the shell shows it at start, decorated and centred.)
shell::WindowSettings main_window_settings();

// "Show", "Hide", a separator, and "Quit" with the accelerator "Cmd+Q"; ids "show", "hide" and
// "quit".
shell::TrayMenu create_tray_menu();

// Handles a tray event on the main thread:
// - "show" places the window "main" at the top-right corner of its monitor and shows it (a
//   failed placement is logged and the window still shown);
// - "hide" hides it;
// - "quit" ends the application with 0 (`Application::quit`, so `stop_emulators` runs first);
// - any other id does nothing.
// A missing main window, or one that cannot be shown or hidden, ends the process with 101.
void system_tray_event_handler(shell::Application& app, const shell::TrayEvent& event);

// With a tray, a close request for the window "main" (the desktop's close, the page's "close
// window") hides it to the tray instead, as for "hide". Every other event, and any close request
// without a tray, gets the shell's default: the window closes and the application ends.
shell::EventHandling window_event_handler(shell::Application& app, const shell::WindowEvent& event);

// The exit hook: stops every emulator process of the app's state before the process ends, on
// every way it ends. A failure is logged at error level under `tarnwell::system_tray` as
// "Couldn't terminate all processes: " and the error, and the exit goes on.
void stop_emulators(shell::Application& app);

}  // namespace tarnwell::shell
