/*
 * Passes start, stop and query requests to the state's process manager and turns its results into
 * answers. Starting and stopping share one helper that logs an error and adds a reason for a
 * person; stopping first filters out the case that counts as success. Watching differs in that its
 * answer comes through a callback, which turns the manager's report into JSON.
 */
#include "commands/process_management.hpp"

#include <fmt/format.h>

#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "process/failure_reason.hpp"
#include "process/process_manager.hpp"

namespace tarnwell::commands {
namespace {

constexpr std::string_view kTarget = "tarnwell::commands::process_management";

// `starting` does not change what is logged or whether the answer is a failure; it only lets the
// reason speak of a start or a stop.
Answer answer(const std::expected<void, process::ProcessManagerError>& done,
              config::CreatableInterface interface, bool starting, const char* failure) {
  if (!done) {
    logger::error(kTarget, "{}", debug_form::debug(done.error()));
    return std::unexpected(
        fmt::format("{}\n{}", failure, process::failure_reason(interface, done.error(), starting)));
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
  // The result is kept in a variable because the error's kind must be looked at before `answer`
  // sees it: `answer` would log an emulator that is not running at error level and report a
  // failure.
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

namespace {

// An empty reason becomes null, so the page can test for a reason without comparing strings.
json::Json to_json(const process::EmulatorState& state) {
  return json::Json{
      {"running", state.running},
      {"restarting", state.restarting},
      {"reason", state.reason.empty() ? json::Json(nullptr) : json::Json(state.reason)}};
}

}  // namespace

void watch_emulators(std::uint64_t since, const State& state, Responder done) {
  // The callback owns `done` and captures nothing of `state`. It builds the JSON from the report
  // while it runs, so no reference to the report is kept after it returns.
  state.process_manager->watch(since, kEmulatorWatchLimit,
                               [done = std::move(done)](const process::EmulatorReport& report) {
                                 done(json::Json{{"generation", report.generation},
                                                 {"webauthn", to_json(report.webauthn)},
                                                 {"pcsc", to_json(report.pcsc)}});
                               });
}

}  // namespace tarnwell::commands
