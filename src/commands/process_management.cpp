#include "commands/process_management.hpp"

#include <fmt/format.h>

#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "commands/process_reason.hpp"
#include "process/process_manager.hpp"

namespace tarnwell::commands {
namespace {

constexpr std::string_view kTarget = "tarnwell::commands::process_management";

Answer answer(const std::expected<void, process::ProcessManagerError>& done,
              config::CreatableInterface interface, bool starting, const char* failure) {
  if (!done) {
    logger::error(kTarget, "{}", debug_form::debug(done.error()));
    return std::unexpected(
        fmt::format("{}\n{}", failure, process_reason(interface, done.error(), starting)));
  }
  return json::Json(nullptr);
}

}  // namespace

Answer spawn_interface_process(config::CreatableInterface interface, const State& state) {
  logger::debug(kTarget, "Command spawn_interface_process for interface '{}'",
                debug_form::debug(interface));
  return answer(state.process_manager->spawn_process(interface), interface, true,
                "Could not spawn process");
}

Answer kill_interface_process(config::CreatableInterface interface, const State& state) {
  logger::debug(kTarget, "Command kill_interface_process for interface '{}'",
                debug_form::debug(interface));
  auto killed = state.process_manager->kill_process(interface);
  // Off is what the user asked for: an emulator that is not running is no failure.
  if (!killed && killed.error().kind() == process::ProcessManagerError::Kind::ProcessNotRunning) {
    logger::debug(kTarget, "{}", debug_form::debug(killed.error()));
    return json::Json(nullptr);
  }
  return answer(killed, interface, false, "Could not kill process");
}

Answer is_interface_process_running(config::CreatableInterface interface, const State& state) {
  return json::Json(state.process_manager->is_process_running(interface));
}

}  // namespace tarnwell::commands
