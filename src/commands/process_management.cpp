#include "commands/process_management.hpp"

#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "process/process_manager.hpp"

namespace tarnwell::commands {
namespace {

constexpr std::string_view kTarget = "tarnwell::commands::process_management";

Answer answer(const std::expected<void, process::ProcessManagerError>& done, const char* failure) {
  if (!done) {
    logger::error(kTarget, "{}", debug_form::debug(done.error()));
    return std::unexpected(failure);
  }
  return json::Json(nullptr);
}

}  // namespace

Answer spawn_interface_process(config::CreatableInterface interface, const State& state) {
  logger::debug(kTarget, "Command spawn_interface_process for interface '{}'",
                debug_form::debug(interface));
  return answer(state.process_manager->spawn_process(interface), "Could not spawn process");
}

Answer kill_interface_process(config::CreatableInterface interface, const State& state) {
  logger::debug(kTarget, "Command kill_interface_process for interface '{}'",
                debug_form::debug(interface));
  return answer(state.process_manager->kill_process(interface), "Could not kill process");
}

Answer is_interface_process_running(config::CreatableInterface interface, const State& state) {
  return json::Json(state.process_manager->is_process_running(interface));
}

}  // namespace tarnwell::commands
