#include "shell/program/program.hpp"

#include <memory>
#include <utility>

#include "controller/server/server.hpp"
#include "gateway/gateway.hpp"
#include "system_tray/system_tray.hpp"

namespace tarnwell::shell::program {

application::Config shell_config(Invoker invoke) {
  application::Config config;
  config.window = system_tray::main_window_settings();
  config.tray_menu = system_tray::create_tray_menu();
  config.on_tray_event = system_tray::system_tray_event_handler;
  config.on_window_event = system_tray::window_event_handler;
  config.invoke = std::move(invoke);
  return config;
}

application::Config program_config(const startup::Backend& backend) {
  auto gateway = std::make_shared<gateway::Gateway>(backend.state);
  auto config = shell_config(
      [gateway](std::string_view command, json::Json args, gateway::Responder respond) {
        gateway->invoke(command, std::move(args), std::move(respond));
      });
  config.setup = [controller_state = backend.controller_state](Application&) {
    controller::server::spawn_controller_server(controller_state);
  };
  return config;
}

}  // namespace tarnwell::shell::program
