/*
 * Wires the program together: the back end's state feeds the gateway, the page's calls go through
 * the gateway, and the shell owns the window, the tray and the main thread.
 */
#include <memory>
#include <utility>

#include "controller/server/server.hpp"
#include "debug_form/debug_form.hpp"
#include "gateway/gateway.hpp"
#include "shell/application/application.hpp"
#include "startup/startup.hpp"
#include "system_tray/system_tray.hpp"

namespace tarnwell {

// Starts the back end, then gives the main thread to the shell for the rest of the run.
[[noreturn]] void main() {
  startup::Backend backend = startup::start_backend();
  // The gateway takes its own copy of the state, so this must come before the state is moved into
  // `build` below.
  auto gateway = std::make_shared<gateway::Gateway>(backend.state);

  shell::application::Config config;
  config.window = system_tray::main_window_settings();
  config.tray_menu = system_tray::create_tray_menu();
  config.on_tray_event = system_tray::system_tray_event_handler;
  config.on_window_event = system_tray::window_event_handler;
  // The captured pointer keeps the gateway alive for as long as the shell holds this callback.
  config.invoke = [gateway](std::string_view command, json::Json args, gateway::Responder respond) {
    gateway->invoke(command, std::move(args), std::move(respond));
  };
  config.setup = [controller_state = backend.controller_state](shell::Application&) {
    controller::server::spawn_controller_server(controller_state);
  };

  auto app = shell::Application::build(std::move(backend.state), std::move(config));
  if (!app.has_value()) startup::fatal("Couldn't run application", debug_form::debug(app.error()));
  (*app)->run();
}

}  // namespace tarnwell

int main() { tarnwell::main(); }
