#include "app/controller_server.hpp"

#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "api/port_holder.hpp"
#include "api/server.hpp"
#include "app/fatal.hpp"
#include "base/debug_form.hpp"
#include "base/logger.hpp"

namespace tarnwell::app {
namespace {

constexpr const char* kBindFailed = "Couldn't bind controller server to port";

// Ends the process when a program listens on `port` already: the adapters would reach it, and
// the bind would fail or, for a program that shares ports, split them between the two.
void refuse_a_held_port(std::uint16_t port) {
  const auto holder = api::find_port_holder(port);
  if (!holder) {
    logger::warn(kLogTarget, "Couldn't find out who listens on port {}: {}", port,
                 debug_form::debug(holder.error()));
    return;
  }
  if (!holder->has_value()) return;
  const api::PortHolder& found = **holder;
  const bool other_user = found.uid != ::geteuid();
  const std::string fix =
      found.pid ? fmt::format("Stop that program ({}kill {}), then start Tarnwell again.",
                              other_user ? "sudo " : "", *found.pid)
                : fmt::format(
                      "Find it with `sudo ss -ltnp 'sport = :{}'`, stop it, then start "
                      "Tarnwell again.",
                      port);
  fatal(fmt::format(
            "{}: port {} is held by {}{}", kBindFailed, port, api::describe(found),
            other_user ? ", so the adapters would be answered by it instead of Tarnwell" : ""),
        debug_form::debug(found), fix);
}

}  // namespace

void spawn_controller_server(std::shared_ptr<api::SharedState> state) {
  logger::info(kLogTarget, "Spawning controller server on port {}...", api::kControllerPort);
  refuse_a_held_port(api::kControllerPort);
  auto server = api::start_controller_server(std::move(state), api::kControllerPort);
  if (!server) {
    // Taken since the look before: name the program that took it.
    if (server.error() == std::errc::address_in_use) refuse_a_held_port(api::kControllerPort);
    fatal(kBindFailed, debug_form::debug(server.error()));
  }
  // Serves until the process ends; nothing holds it, so ending the process never waits for it.
  (void)server->release();
}

}  // namespace tarnwell::app
