#include "process/failure_reason.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "process/cause.hpp"

namespace tarnwell::process {

using config::CreatableInterface;

namespace {

// "<telling line> (<status>)", or the status alone when nothing was printed.
std::string with_line(const std::string& status, const std::vector<std::string>& output) {
  const std::string line = telling_line(output);
  if (line.empty()) return status;
  return fmt::format("{} ({})", line, status);
}

std::string emulation_failure(const ProcessManagerError& error, bool starting) {
  const char* what = starting ? "USB/IP attach" : "USB/IP detach";
  if (auto found = diagnose(error.output())) {
    if (found->cause == KnownCause::VhciMissing) {
      return fmt::format(
          "{} failed: usbip: open vhci_driver: the vhci-hcd kernel module is not "
          "loaded. {}",
          what, fix_for(found->cause));
    }
    return fmt::format("{} failed: {}. {}", what, found->line, fix_for(found->cause));
  }
  if (error.status() == "exit status: 124") {
    return fmt::format("{} did not end within 3 seconds and was stopped.", what);
  }
  if (error.status().empty()) return fmt::format("{} failed.", what);
  return fmt::format("{} failed: {}.", what, with_line(error.status(), error.output()));
}

std::string ended_at_once(bool fido, const ProcessManagerError& error) {
  // The card type is the card emulator's argument: the FIDO emulator's lines never mean it.
  if (auto found = diagnose(error.output());
      !fido && found && found->cause == KnownCause::NoCardType) {
    return fmt::format("vicc: invalid choice: 'quorvex'. {}", fix_for(found->cause));
  }
  // The shell that starts the card emulator ends with 127 when it finds no such program.
  if (!fido && error.status() == "exit status: 127") {
    return "The card emulator \"vicc\" was not found on PATH: install it, or add its folder to "
           "PATH.";
  }
  const char* name = fido ? "FIDO emulator" : "card emulator";
  if (telling_line(error.output()).empty() && error.status() == "exit status: 0" && !fido) {
    // Seen with a vicc that finds no virtual reader to connect to.
    return "The card emulator ended at once without a word (exit status: 0): most likely pcscd "
           "has no virtual reader for it. Install vsmartcard-vpcd and check that pcscd runs.";
  }
  return fmt::format("The {} ended at once: {}.", name, with_line(error.status(), error.output()));
}

}  // namespace

std::string failure_reason(CreatableInterface interface, const ProcessManagerError& error,
                           bool starting) {
  const bool fido = interface == CreatableInterface::Webauthn;
  switch (error.kind()) {
    case ProcessManagerError::Kind::ProcessAlreadyRunning:
      return "The emulator is running already.";
    case ProcessManagerError::Kind::ProcessNotRunning:
      return "The emulator is not running.";
    case ProcessManagerError::Kind::IoError: {
      const std::error_code cause = error.cause().value_or(std::error_code());
      if (starting && cause.value() == ENOENT) {
        // The FIDO emulator is started by name; the card emulator and the system commands by
        // the shell.
        return fido ? "The FIDO emulator \"softfido\" was not found on PATH: install it, or add "
                      "its folder to PATH."
                    : "\"bash\", which starts the card emulator, was not found on PATH.";
      }
      return fmt::format("The emulator could not be {}: {}.", starting ? "started" : "stopped",
                         cause.message());
    }
    case ProcessManagerError::Kind::InterfaceEmulationError:
      return emulation_failure(error, starting);
    case ProcessManagerError::Kind::EmulatorEnded:
      return ended_at_once(fido, error);
  }
  return "The emulator could not be changed.";
}

std::string death_reason(const ExitStatus& status, const std::vector<std::string>& output) {
  const std::string how = with_line(to_string(status), output);
  if (auto found = diagnose(output)) return fmt::format("{}. {}", how, fix_for(found->cause));
  return how;
}

}  // namespace tarnwell::process
