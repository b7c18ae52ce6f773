#pragma once

#include <string>
#include <vector>

#include "process/process_manager.hpp"
#include "shell/application.hpp"
#include "shell/dbus_menu.hpp"

// The tray menu's lines about emulators that ended by themselves.
namespace tarnwell::shell {

// One line per interface whose emulator ended by itself since the user last switched it:
// "PC/SC emulator stopped: <reason>" (with " (restarting)" while a restart is due), or
// "... restarted after it stopped: <reason>" once one has been; FIDO first. Each is cut to 120
// characters.
std::vector<std::string> emulator_notices(const process::EmulatorReport& report);

// Puts `lines` at the top of `menu`, followed by a separator, in place of the lines an earlier
// call put there (none: nothing, and no separator). A click on a line calls `on_click`.
void set_menu_notices(DBusMenu& menu, const std::vector<std::string>& lines,
                      std::function<void()> on_click);

// Keeps the tray menu's notices in step with the app's process manager from now on, on the main
// thread; a click on one shows the main window. Does nothing without a tray icon or a process
// manager. Ends with the main window. Main thread only; call once, from the set-up hook.
void follow_emulator_notices(Application& app);

}  // namespace tarnwell::shell
