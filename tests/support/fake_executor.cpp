/*
 * Starts plain child processes in place of the emulators and lets a test hold a FIDO start
 * halfway. Test and executor meet only in the script, whose mutex guards its fields and whose one
 * condition variable serves both directions.
 */
#include "support/fake_executor.hpp"

#include <utility>

namespace tarnwell::testing {

using process::ChildProcess;
using process::ProcessManagerError;

void ExecutorScript::hold() {
  std::lock_guard guard(mutex);
  hold_next_webauthn_start = true;
}

void ExecutorScript::wait_until_held() {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return holding; });
}

// Frees only a start that is already waiting, so call wait_until_held first.
void ExecutorScript::let_go() {
  std::lock_guard guard(mutex);
  holding = false;
  changed.notify_all();
}

std::expected<ChildProcess, ProcessManagerError> FakeExecutor::create_webauthn_process() {
  return create(true);
}

std::expected<ChildProcess, ProcessManagerError> FakeExecutor::create_pcsc_process() {
  return create(false);
}

std::expected<void, ProcessManagerError> FakeExecutor::kill_webauthn_process(ChildProcess process) {
  (void)process.end_group();
  std::lock_guard guard(script_.mutex);
  ++script_.webauthn_kills;
  if (script_.kill_webauthn_error) return std::unexpected(*script_.kill_webauthn_error);
  return {};
}

std::expected<ChildProcess, ProcessManagerError> FakeExecutor::create(bool webauthn) {
  process::Command emulator;
  {
    std::unique_lock lock(script_.mutex);
    ++script_.starts;
    // The exchange uses up the request, so just one start is held.
    if (webauthn && std::exchange(script_.hold_next_webauthn_start, false)) {
      script_.holding = true;
      script_.changed.notify_all();
      // Waiting releases the mutex, which lets the test read the script and call let_go.
      script_.changed.wait(lock, [&] { return !script_.holding; });
    }
    if (script_.create_error) return std::unexpected(*script_.create_error);
    emulator = script_.emulator;
  }
  // Spawned without the lock, from a copy of the command.
  auto child = ChildProcess::spawn(emulator);
  if (!child) return std::unexpected(ProcessManagerError::io_error(child.error()));
  std::lock_guard guard(script_.mutex);
  script_.last_pid = child->id();
  return std::move(*child);
}

}  // namespace tarnwell::testing
