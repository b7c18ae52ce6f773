#pragma once

#include "app/startup.hpp"
#include "shell/application.hpp"

// How the Tarnwell program hands its started back end to the shell.
namespace tarnwell::shell {

// The shell as the program has it: the main window and the tray menu and hooks of
// `system_tray`, with `invoke` as the page's back end; no set-up hook.
Config shell_config(Invoker invoke);

// The program's shell configuration: the main window and the tray menu and hooks of
// `system_tray`, the command gateway on `backend`'s state as the page's back end, and a set-up
// hook that starts the controller API on `backend`'s controller state.
Config program_config(const app::Backend& backend);

}  // namespace tarnwell::shell
