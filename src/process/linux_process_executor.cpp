#include "process/linux_process_executor.hpp"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "base/logger.hpp"

namespace tarnwell::process {
namespace {

constexpr std::string_view kTarget = "tarnwell::process::process_executor::linux_process_executor";

constexpr const char* kAttachCommand = "timeout 3 sudo usbip attach --remote 127.0.0.1 --busid 1-1";
constexpr const char* kDetachCommand = "timeout 3 sudo usbip detach -p 00";
constexpr const char* kRestartPcscdCommand = "timeout 3 sudo systemctl restart pcscd";
constexpr const char* kCardEmulatorCommand = "vicc -t quorvex";

Command fido_emulator() {
  return Command{"softfido",
                 {"--hollisk-mode", "--pkcs11-module", "/usr/lib/libhollisk.so"},
                 {{"USED_AS_FIDO", "1"}},
                 Streams::Logged,
                 {std::string(kEmulatorOutputTarget), "softfido", true}};
}

Command card_emulator() {
  return Command{"bash",
                 {"-c", kCardEmulatorCommand},
                 {},
                 Streams::Logged,
                 {std::string(kEmulatorOutputTarget), "vicc", true}};
}

Command system_command(const char* script, std::string label) {
  return Command{"bash",
                 {"-c", script},
                 {},
                 Streams::LoggedWithoutInput,
                 {std::string(kCommandOutputTarget), std::move(label), false}};
}

std::unexpected<ProcessManagerError> io_error(std::error_code error) {
  return std::unexpected(ProcessManagerError::io_error(error));
}

struct Finished {
  ExitStatus status;
  std::vector<std::string> output;
};

// Runs a set-up or tear-down command to its end; its output goes to the log.
std::expected<Finished, std::error_code> run_system_command(const char* script, std::string label) {
  auto command = ChildProcess::spawn(system_command(script, std::move(label)));
  if (!command) return std::unexpected(command.error());
  auto status = command->wait();
  if (!status) return std::unexpected(status.error());
  return Finished{*status, command->last_lines()};
}

// The emulator's exit status if it ends within `window`, none if it still runs then; returns as
// soon as it ends.
std::expected<std::optional<ExitStatus>, std::error_code> ended_within(
    ChildProcess& emulator, std::chrono::milliseconds window) {
  const auto until = std::chrono::steady_clock::now() + window;
  pollfd ended{emulator.pidfd(), POLLIN, 0};
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) break;
    const int ready = ::poll(&ended, 1, static_cast<int>(left.count()));
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR)
      return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return emulator.try_wait();
}

// An emulator that ended during its first moments: a failed start, with what it printed.
std::unexpected<ProcessManagerError> ended_at_once(ChildProcess& emulator, const ExitStatus& status,
                                                   std::string_view name) {
  logger::error(kTarget, "the {} ended at once, returned: {}", name, to_string(status));
  return std::unexpected(
      ProcessManagerError::emulator_ended(to_string(status), emulator.last_lines()));
}

}  // namespace

std::expected<ChildProcess, ProcessManagerError> LinuxProcessExecutor::create_webauthn_process() {
  auto emulator = ChildProcess::spawn(fido_emulator());
  if (!emulator) return io_error(emulator.error());
  logger::debug(kTarget, "SoftFIDO process has been spawned with PID {}", emulator->id());

  // The FIDO emulator needs a moment to export its device before it can be attached; one that
  // ends meanwhile exports nothing: attaching could only fail, and less clearly.
  auto ended = ended_within(*emulator, windows_.fido_attach_pause);
  if (!ended) return io_error(ended.error());
  if (ended->has_value()) return ended_at_once(*emulator, **ended, "FIDO emulator");

  auto attach = run_system_command(kAttachCommand, "usbip attach");
  if (!attach) {
    // Nobody would hold the emulator's handle after this failure: end it here.
    (void)emulator->end_group();
    return io_error(attach.error());
  }
  if (attach->status.success()) {
    logger::debug(kTarget, "usbip attach process has been spawned");
    return std::move(*emulator);
  }
  if (auto stopped = emulator->end_group(); !stopped) return io_error(stopped.error());
  logger::error(kTarget, "usbip attach failed, returned: {}", to_string(attach->status));
  return std::unexpected(ProcessManagerError::interface_emulation_error(to_string(attach->status),
                                                                        std::move(attach->output)));
}

std::expected<ChildProcess, ProcessManagerError> LinuxProcessExecutor::create_pcsc_process() {
  // Its outcome does not matter: the card emulator is started even after a failed restart.
  if (auto restart = run_system_command(kRestartPcscdCommand, "pcscd restart"); !restart) {
    return io_error(restart.error());
  }
  auto emulator = ChildProcess::spawn(card_emulator());
  if (!emulator) return io_error(emulator.error());
  logger::debug(kTarget, "PC/SC process has been spawned with PID {}", emulator->id());
  // A card emulator that cannot run (not installed, no reader to emulate into) ends within its
  // window; one still running after it has started.
  auto ended = ended_within(*emulator, windows_.card_settle);
  if (!ended) return io_error(ended.error());
  if (ended->has_value()) return ended_at_once(*emulator, **ended, "card emulator");
  return std::move(*emulator);
}

std::expected<void, ProcessManagerError> LinuxProcessExecutor::kill_webauthn_process(
    ChildProcess process) {
  // The device is detached while its exporter still runs; only then is the emulator signalled.
  auto detach = run_system_command(kDetachCommand, "usbip detach");
  // Ended even when the detach could not run: nobody holds its handle after this call.
  auto ended = process.end_group();
  if (!detach) return io_error(detach.error());
  if (!ended) return io_error(ended.error());
  if (!detach->status.success()) {
    logger::error(kTarget, "usbip dettach failed, returned: {}", to_string(detach->status));
    return std::unexpected(ProcessManagerError::interface_emulation_error(
        to_string(detach->status), std::move(detach->output)));
  }
  return {};
}

}  // namespace tarnwell::process
