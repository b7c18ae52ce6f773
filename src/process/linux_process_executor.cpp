#include "process/linux_process_executor.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "base/logger.hpp"

namespace tarnwell::process {
namespace {

constexpr std::string_view kTarget = "tarnwell::process::process_executor::linux_process_executor";

// The FIDO emulator needs a moment to export its device before it can be attached.
constexpr auto kAttachPause = std::chrono::milliseconds(500);
// A card emulator that cannot run (not installed, no reader to emulate into) ends within this
// time; one still running after it has started.
constexpr auto kCardEmulatorSettle = std::chrono::milliseconds(300);

constexpr const char* kAttachCommand = "timeout 3 sudo usbip attach --remote 127.0.0.1 --busid 1-1";
constexpr const char* kDetachCommand = "timeout 3 sudo usbip detach -p 00";
constexpr const char* kRestartPcscdCommand = "timeout 3 sudo systemctl restart pcscd";
constexpr const char* kCardEmulatorCommand = "vicc -t quorvex";

Command fido_emulator() {
  return Command{"softfido",
                 {"--hollisk-mode", "--pkcs11-module", "/usr/lib/libhollisk.so"},
                 {{"USED_AS_FIDO", "1"}},
                 Streams::Inherited};
}

Command shell(std::string script, Streams streams) {
  return Command{"bash", {"-c", std::move(script)}, {}, streams};
}

std::unexpected<ProcessManagerError> io_error(std::error_code error) {
  return std::unexpected(ProcessManagerError::io_error(error));
}

// Runs a set-up or tear-down command to its end; its output is dropped.
std::expected<ExitStatus, std::error_code> run_system_command(const char* script) {
  auto command = ChildProcess::spawn(shell(script, Streams::Discarded));
  if (!command) return std::unexpected(command.error());
  return command->wait();
}

}  // namespace

std::expected<ChildProcess, ProcessManagerError> LinuxProcessExecutor::create_webauthn_process() {
  auto emulator = ChildProcess::spawn(fido_emulator());
  if (!emulator) return io_error(emulator.error());
  logger::debug(kTarget, "SoftFIDO process has been spawned with PID {}", emulator->id());

  std::this_thread::sleep_for(kAttachPause);

  auto attach = run_system_command(kAttachCommand);
  if (!attach) {
    // Nobody would hold the emulator's handle after this failure: end it here.
    (void)emulator->kill_and_wait();
    return io_error(attach.error());
  }
  if (attach->success()) {
    logger::debug(kTarget, "usbip attach process has been spawned");
    return std::move(*emulator);
  }
  if (auto ended = emulator->kill_and_wait(); !ended) return io_error(ended.error());
  logger::error(kTarget, "usbip attach failed, returned: {}", to_string(*attach));
  return std::unexpected(ProcessManagerError::interface_emulation_error(to_string(*attach)));
}

std::expected<ChildProcess, ProcessManagerError> LinuxProcessExecutor::create_pcsc_process() {
  // Its outcome does not matter: the card emulator is started even after a failed restart.
  if (auto restart = run_system_command(kRestartPcscdCommand); !restart) {
    return io_error(restart.error());
  }
  auto emulator = ChildProcess::spawn(shell(kCardEmulatorCommand, Streams::Inherited));
  if (!emulator) return io_error(emulator.error());
  logger::debug(kTarget, "PC/SC process has been spawned with PID {}", emulator->id());
  std::this_thread::sleep_for(kCardEmulatorSettle);
  auto ended = emulator->try_wait();
  if (!ended) return io_error(ended.error());
  if (ended->has_value()) {
    logger::error(kTarget, "the card emulator ended at once, returned: {}", to_string(**ended));
    return std::unexpected(ProcessManagerError::emulator_ended(to_string(**ended)));
  }
  return std::move(*emulator);
}

std::expected<void, ProcessManagerError> LinuxProcessExecutor::kill_webauthn_process(
    ChildProcess process) {
  auto detach = run_system_command(kDetachCommand);
  // Ended even when the detach could not run: nobody holds its handle after this call.
  auto ended = process.kill_and_wait();
  if (!detach) return io_error(detach.error());
  if (!ended) return io_error(ended.error());
  if (!detach->success()) {
    logger::error(kTarget, "usbip dettach failed, returned: {}", to_string(*detach));
    return std::unexpected(ProcessManagerError::interface_emulation_error(to_string(*detach)));
  }
  return {};
}

}  // namespace tarnwell::process
