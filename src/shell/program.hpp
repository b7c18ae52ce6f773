#pragma once

#include "shell/application/application.hpp"
#include "startup/startup.hpp"

// How the Tarnwell program hands its started back end to the shell.
namespace tarnwell::shell::program {

// The shell as the program has it: the main window and the tray menu and hooks of
// `system_tray`, with `invoke` as the page's back end; no set-up hook.
application::Config shell_config(Invoker invoke);

// The program's shell configuration: the main window and the tray menu and hooks of
// `system_tray`, the command gateway on `backend`'s state as the page's back end, and a set-up
// hook that starts the controller API on `backend`'s controller state.
application::Config program_config(const startup::Backend& backend);

}  // namespace tarnwell::shell::program
