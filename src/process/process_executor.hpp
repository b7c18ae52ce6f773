#pragma once

#include <expected>

#include "process/child_process/child_process.hpp"
#include "process/process_manager/process_manager_error/process_manager_error.hpp"

namespace tarnwell::process::process_executor {

// Makes and ends the emulator processes. Every operation blocks the calling thread until it is
// done. Implementations must allow calls from several threads at once.
class ProcessExecutor {
 public:
  virtual ~ProcessExecutor() = default;

  // Starts the FIDO emulator and makes it usable; gives the handle of its process.
  virtual std::expected<child_process::ChildProcess, process_manager::ProcessManagerError>
  create_webauthn_process() = 0;

  // Starts the card emulator; gives the handle of its process.
  virtual std::expected<child_process::ChildProcess, process_manager::ProcessManagerError>
  create_pcsc_process() = 0;

  // Takes the FIDO emulator's handle over, tears the emulation down and ends the process.
  virtual std::expected<void, process_manager::ProcessManagerError> kill_webauthn_process(
      child_process::ChildProcess process) = 0;
};

}  // namespace tarnwell::process::process_executor
