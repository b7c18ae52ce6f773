#pragma once

#include <expected>

#include "process/child_process.hpp"
#include "process/process_manager_error.hpp"

namespace tarnwell::process {

// Makes and ends the emulator processes. Every operation blocks the calling thread until it is
// done. Implementations must allow calls from several threads at once.
class ProcessExecutor {
 public:
  virtual ~ProcessExecutor() = default;

  // Starts the FIDO emulator and makes it usable; gives the handle of its process.
  virtual std::expected<ChildProcess, ProcessManagerError> create_webauthn_process() = 0;

  // Starts the card emulator; gives the handle of its process.
  virtual std::expected<ChildProcess, ProcessManagerError> create_pcsc_process() = 0;

  // Takes the FIDO emulator's handle over, tears the emulation down and ends the process.
  virtual std::expected<void, ProcessManagerError> kill_webauthn_process(ChildProcess process) = 0;
};

}  // namespace tarnwell::process
