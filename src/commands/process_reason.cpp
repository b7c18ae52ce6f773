/*
 * Maps a process manager error to a sentence for a person, first by the error's kind, then by the
 * interface and by whether a start or a stop failed. Causes with a known remedy, such as a program
 * not found on PATH, get their own text; the rest get a general one that carries the system's
 * message or the exit status.
 */
#include "commands/process_reason.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace tarnwell::commands {

using config::CreatableInterface;
using process::ProcessManagerError;

std::string process_reason(CreatableInterface interface, const ProcessManagerError& error,
                           bool starting) {
  // Every interface other than Webauthn is worded as the card emulator, so a further interface
  // would need its own texts below.
  const bool fido = interface == CreatableInterface::Webauthn;
  switch (error.kind()) {
    case ProcessManagerError::Kind::ProcessAlreadyRunning:
      return "The emulator is running already.";
    case ProcessManagerError::Kind::ProcessNotRunning:
      return "The emulator is not running.";
    case ProcessManagerError::Kind::IoError: {
      // An error without a cause becomes an empty code with value 0. That is not ENOENT, so it
      // takes the general sentence.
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
    case ProcessManagerError::Kind::InterfaceEmulationError: {
      // With the status "exit status: 1" a failed start reads "USB/IP attach failed (exit status:
      // 1): check ..."; with an empty one the parentheses are left out.
      const std::string how = error.status().empty() ? "" : fmt::format(" ({})", error.status());
      return fmt::format(
          "USB/IP {} failed{}: check that sudo allows it without a password and that you are in "
          "the \"tarnwell\" group (log in again after joining it).",
          starting ? "attach" : "detach", how);
    }
    case ProcessManagerError::Kind::EmulatorEnded:
      // The shell that starts the card emulator ends with 127 when it finds no such program.
      if (!fido && error.status() == "exit status: 127") {
        return "The card emulator \"vicc\" was not found on PATH: install it, or add its folder "
               "to PATH.";
      }
      return fmt::format("The {} ended at once ({}).", fido ? "FIDO emulator" : "card emulator",
                         error.status());
  }
  // Reached only by a kind the switch does not handle.
  return "The emulator could not be changed.";
}

}  // namespace tarnwell::commands
