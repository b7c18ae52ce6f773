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
// decorated, hidden at start, shown in the task bar, opening the front end at "/".
shell::WindowSettings main_window_settings();

// "Show", "Hide", a separator, and "Quit" with the accelerator "Cmd+Q"; ids "show", "hide" and
// "quit".
shell::TrayMenu create_tray_menu();

// Handles a tray event on the main thread:
// - "show" places the window "main" at the top-right corner of its monitor and shows it (a
//   failed placement is logged and the window still shown);
// - "hide" hides it;
// - "quit" stops every emulator process (a failure is logged) and ends the process with 0;
// - any other id does nothing.
// A missing main window, or one that cannot be shown or hidden, ends the process with 101.
void system_tray_event_handler(shell::Application& app, const shell::TrayEvent& event);

// Takes no action: every window event gets the shell's default handling.
void window_event_handler(const shell::WindowEvent& event);

}  // namespace tarnwell::shell
