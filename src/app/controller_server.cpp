#include "app/controller_server.hpp"

#include <utility>

#include "api/server.hpp"
#include "app/fatal.hpp"
#include "base/debug_form.hpp"
#include "base/logger.hpp"

namespace tarnwell::app {

void spawn_controller_server(std::shared_ptr<api::SharedState> state) {
  logger::info(kLogTarget, "Spawning controller server on port {}...", api::kControllerPort);
  auto server = api::start_controller_server(std::move(state), api::kControllerPort);
  if (!server) {
    fatal("Couldn't bind controller server to port", debug_form::debug(server.error()));
  }
  // Serves until the process ends; nothing holds it, so ending the process never waits for it.
  (void)server->release();
}

}  // namespace tarnwell::app
