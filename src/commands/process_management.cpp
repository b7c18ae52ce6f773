#include "commands/process_management/process_management.hpp"

#include "debug_form/debug_form.hpp"
#include "logger/logger.hpp"
#include "process/process_manager/process_manager.hpp"

namespace tarnwell::commands::process_management {
namespace {

constexpr std::string_view kTarget = "tarnwell::commands::process_management";

gateway::Answer answer(
    const std::expected<void, process::process_manager::ProcessManagerError>& done,
    const char* failure) {
  if (!done) {
    logger::error(kTarget, "{}", debug_form::debug(done.error()));
    return std::unexpected(failure);
  }
  return json::Json(nullptr);
}

}  // namespace

gateway::Answer spawn_interface_process(interface::CreatableInterface interface,
                                        const state::State& state) {
  logger::debug(kTarget, "Command spawn_interface_process for interface '{}'",
                debug_form::debug(interface));
  return answer(state.process_manager->spawn_process(interface), "Could not spawn process");
}

gateway::Answer kill_interface_process(interface::CreatableInterface interface,
                                       const state::State& state) {
  logger::debug(kTarget, "Command kill_interface_process for interface '{}'",
                debug_form::debug(interface));
  return answer(state.process_manager->kill_process(interface), "Could not kill process");
}

gateway::Answer is_interface_process_running(interface::CreatableInterface interface,
                                             const state::State& state) {
  return json::Json(state.process_manager->is_process_running(interface));
}

}  // namespace tarnwell::commands::process_management
