#pragma once

#include <expected>
#include <memory>

#include "config/creatable_interface.hpp"
#include "process/process_executor.hpp"
#include "process/process_manager_error.hpp"
#include "process/registry.hpp"

namespace tarnwell::process {

// The registry of running emulator processes, at most one per creatable interface, and the
// executor that starts and ends them. Safe for use from any number of threads at once; the
// registry is never locked while a process is started, signalled or waited for, so the
// operations block only their own caller (a FIDO start takes over 500 ms).
class ProcessManager {
 public:
  // Emulators started by the Linux executor.
  ProcessManager();
  explicit ProcessManager(std::unique_ptr<ProcessExecutor> executor);
  ProcessManager(const ProcessManager&) = delete;
  ProcessManager& operator=(const ProcessManager&) = delete;

  // Stops every registered emulator, each on its own; errors are dropped without a log line.
  ~ProcessManager();

  // Starts the emulator of `interface` and registers its handle. ProcessAlreadyRunning when it
  // has one registered or another start of it is under way; the executor's error when the start
  // fails, and then nothing is registered.
  std::expected<void, ProcessManagerError> spawn_process(config::CreatableInterface interface);

  // Takes the handle of `interface` out of the registry and stops its emulator. The interface
  // counts as not running afterwards even when the stop fails. ProcessNotRunning when nothing
  // is registered (a start still under way counts as nothing).
  std::expected<void, ProcessManagerError> kill_process(config::CreatableInterface interface);

  // Stops each emulator registered at this moment, in no particular order. At the first failure
  // stops going on and returns it; emulators not yet reached stay registered.
  std::expected<void, ProcessManagerError> terminate_all_processes();

  // True when `interface` has a registered handle. Does not look at the process: one that has
  // ended by itself counts until it is stopped; a start still under way does not count.
  bool is_process_running(config::CreatableInterface interface) const;

 private:
  std::expected<void, ProcessManagerError> stop(config::CreatableInterface interface,
                                                ChildProcess process);

  std::unique_ptr<ProcessExecutor> executor_;
  Registry registry_;
};

}  // namespace tarnwell::process
