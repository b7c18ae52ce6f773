#pragma once

#include <optional>
#include <string>
#include <vector>

// Reading why an emulator or system command failed from the lines it printed.
namespace tarnwell::process {

// The line that tells most about a failure: the last one that speaks of one ("error",
// "failed", "invalid", "cannot", "denied", "not found", "refused", ...), else the last line that
// is not blank; trimmed, and cut to 200 characters. Empty when there is none.
std::string telling_line(const std::vector<std::string>& lines);

// What a failure's lines show, when it is one with a fix of its own.
enum class KnownCause {
  // sudo itself refused: no rule, a password asked for, no terminal.
  SudoRefused,
  // sudo found no such program.
  ProgramMissing,
  // usbip could not open the vhci driver: the vhci-hcd module is not loaded.
  VhciMissing,
  // usbip reached no exporting device on 127.0.0.1.
  NoExportedDevice,
  // vicc has no card type "quorvex".
  NoCardType,
};

struct Diagnosis {
  KnownCause cause;
  // The line that shows it, trimmed.
  std::string line;
};

// The first known cause found in `lines`, if any.
std::optional<Diagnosis> diagnose(const std::vector<std::string>& lines);

// The fix that goes with `cause`, for a person: one or two sentences (for VhciMissing, after
// a sentence that names the module).
std::string fix_for(KnownCause cause);

}  // namespace tarnwell::process
