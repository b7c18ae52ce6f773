#pragma once

#include "process/process_executor.hpp"

namespace tarnwell::process {

// The emulators on Linux. The FIDO emulator is `softfido`, whose USB/IP device is attached with
// `sudo usbip`; the card emulator is `vicc`, started after `pcscd` has been restarted. The
// set-up and tear-down commands run under `timeout 3` with their output dropped and rely on
// `sudo` asking no password. No state: safe to call from any number of threads.
class LinuxProcessExecutor final : public ProcessExecutor {
 public:
  // Starts `softfido` (with USED_AS_FIDO=1), pauses 500 ms and attaches its device. A failed
  // attach ends the emulator again and gives InterfaceEmulationError; an emulator or attach
  // command that cannot be started gives IoError, and no emulator is left running.
  std::expected<ChildProcess, ProcessManagerError> create_webauthn_process() override;

  // Restarts `pcscd` (its outcome is ignored), then starts `vicc`; the handle is that of the
  // `bash` process that runs it. IoError when either command cannot be started.
  std::expected<ChildProcess, ProcessManagerError> create_pcsc_process() override;

  // Detaches the device, then kills and reaps the emulator whatever the detach gave. A failed
  // detach gives InterfaceEmulationError; a detach command that cannot be started, or a failed
  // kill or wait, gives IoError.
  std::expected<void, ProcessManagerError> kill_webauthn_process(ChildProcess process) override;
};

}  // namespace tarnwell::process
