/*
 * Fills in the shell's Config: window, tray menu, event hooks and the page's back end.
 * program_config builds on shell_config, adding the gateway behind the page's calls and a set-up
 * hook that starts the controller server before following emulator notices.
 */
#include "shell/program.hpp"

#include <memory>
#include <utility>

#include "app/controller_server.hpp"
#include "gateway/gateway.hpp"
#include "shell/system_tray.hpp"
#include "shell/tray_notices.hpp"

namespace tarnwell::shell {

Config shell_config(Invoker invoke) {
  Config config;
  config.window = main_window_settings();
  config.tray_menu = create_tray_menu();
  config.on_tray_event = system_tray_event_handler;
  config.on_window_event = window_event_handler;
  config.on_activate = show_main_window;
  config.before_exit = stop_emulators;
  config.invoke = std::move(invoke);
  return config;
}

Config program_config(const app::Backend& backend) {
  // Shared ownership keeps the gateway alive with the copies of the callback that captures it,
  // after this function returns.
  auto gateway = std::make_shared<gateway::Gateway>(backend.state);
  auto config = shell_config(
      [gateway](std::string_view command, json::Json args, commands::Responder respond) {
        gateway->invoke(command, std::move(args), std::move(respond));
      });
  config.setup = [controller_state = backend.controller_state](Application& app) {
    app::spawn_controller_server(controller_state);
    follow_emulator_notices(app);
  };
  return config;
}

}  // namespace tarnwell::shell
