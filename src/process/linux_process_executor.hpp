#pragma once

#include <chrono>
#include <string_view>

#include "process/process_executor.hpp"

namespace tarnwell::process {

// The log targets of the lines the emulators and the system commands print.
inline constexpr std::string_view kEmulatorOutputTarget = "tarnwell::process::emulator";
inline constexpr std::string_view kCommandOutputTarget = "tarnwell::process::command";

// How long a just-started emulator is watched for an early end. An emulator that ends within
// its window is seen as soon as it ends; one still running is taken as started.
struct StartWindows {
  // Also the time the FIDO emulator gets to export its device before it is attached.
  std::chrono::milliseconds fido_attach_pause{500};
  std::chrono::milliseconds card_settle{300};
};

// The emulators on Linux. The FIDO emulator is `softfido`, whose USB/IP device is attached with
// `sudo usbip`; the card emulator is `vicc`, started after `pcscd` has been restarted. Each
// program runs as the leader of a process group of its own, and is ended with its group. What
// the emulators print goes line by line to the log under `kEmulatorOutputTarget` and to the
// controller's standard error; what the set-up and tear-down commands print (they run under
// `timeout 3` and rely on `sudo` asking no password) to the log under `kCommandOutputTarget`.
// Errors carry the last lines printed. Its only state is fixed at construction: safe to call
// from any number of threads.
class LinuxProcessExecutor final : public ProcessExecutor {
 public:
  explicit LinuxProcessExecutor(StartWindows windows = {}) : windows_(windows) {}

  // Starts `softfido` (with USED_AS_FIDO=1), pauses for its window (500 ms) and attaches its
  // device. One that ends during the pause gives EmulatorEnded and nothing is attached. A failed
  // attach ends the emulator's group again and gives InterfaceEmulationError; an emulator or attach
  // command that cannot be started gives IoError, and nothing of the emulator is left running.
  std::expected<ChildProcess, ProcessManagerError> create_webauthn_process() override;

  // Restarts `pcscd` (its outcome is ignored), then starts `vicc`; the handle is that of the
  // `bash` process that runs it. One that ends within its window (300 ms) gives EmulatorEnded.
  // IoError when either command cannot be started.
  std::expected<ChildProcess, ProcessManagerError> create_pcsc_process() override;

  // Detaches the device, then ends the emulator's group (SIGTERM, SIGKILL after a grace) and
  // reaps it, whatever the detach gave. A failed detach gives InterfaceEmulationError; a detach
  // command that cannot be started, or a failed signal or wait, gives IoError.
  std::expected<void, ProcessManagerError> kill_webauthn_process(ChildProcess process) override;

 private:
  StartWindows windows_;
};

}  // namespace tarnwell::process
