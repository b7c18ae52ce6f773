/*
 * Reads printed output to explain a failure in two ways. `telling_line` picks one line to show for
 * any failure, searching from the end, while `diagnose` searches from the start for a few known
 * messages and names their cause, which `fix_for` turns into advice. Matching is by substring on a
 * lower-cased copy, so the words searched for must be lower case; the line handed back keeps its
 * own case.
 */
#include "process/cause.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/ascii.hpp"

namespace tarnwell::process {
namespace {

constexpr std::size_t kMaxReasonLine = 200;

std::string lower(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), text::ascii_to_lower);
  return result;
}

// Trims before measuring, so outer blanks do not count towards the limit. A 250-byte line comes
// back as its first 200 bytes and "...", 203 in all.
std::string trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.size() <= kMaxReasonLine) return std::string(line);
  return std::string(line.substr(0, kMaxReasonLine)) + "...";
}

bool contains(const std::string& text, std::string_view word) {
  return text.find(word) != std::string::npos;
}

// Parts of words count: "fail" also finds "Failed" and "failure".
bool speaks_of_failure(const std::string& line) {
  static constexpr std::array<std::string_view, 14> kWords = {
      "error",   "fail",      "invalid", "cannot",      "can't",    "unable", "denied",
      "refused", "not found", "no such", "not allowed", "required", "sorry",  "fatal"};
  const std::string text = lower(line);
  return std::ranges::any_of(kWords, [&](std::string_view word) { return contains(text, word); });
}

// An empty line is blank too.
bool blank(std::string_view line) {
  return std::ranges::all_of(line, [](char c) { return c == ' ' || c == '\t'; });
}

// sudo's own refusals, as its messages say them.
bool sudo_refused(const std::string& text) {
  // Expects lower-cased text. The second test is there because "alice is not in the sudoers file"
  // lacks the "sudo: " prefix; another program's "password is required" stops here.
  if (!text.starts_with("sudo: ") && !contains(text, " is not in the sudoers file")) return false;
  return contains(text, "password is required") || contains(text, "terminal is required") ||
         contains(text, "not in the sudoers file") || contains(text, "is not allowed to") ||
         contains(text, "no tty present") || contains(text, "incorrect password") ||
         contains(text, "sorry");
}

}  // namespace

std::string telling_line(const std::vector<std::string>& lines) {
  // From the lines "error: no device", "done", this returns the first, although "done" came last;
  // the second loop runs only when no line speaks of failure.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (speaks_of_failure(*line)) return trimmed(*line);
  }
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!blank(*line)) return trimmed(*line);
  }
  return {};
}

std::optional<Diagnosis> diagnose(const std::vector<std::string>& lines) {
  // The earliest matching line wins, and within a line the earliest test.
  for (const auto& line : lines) {
    const std::string text = lower(line);
    if (sudo_refused(text)) return Diagnosis{KnownCause::SudoRefused, trimmed(line)};
    if (text.starts_with("sudo: ") && contains(text, "command not found")) {
      return Diagnosis{KnownCause::ProgramMissing, trimmed(line)};
    }
    if (contains(text, "vhci_driver") || contains(text, "vhci driver")) {
      return Diagnosis{KnownCause::VhciMissing, trimmed(line)};
    }
    // Both parts are needed, so a rejected value for some other option is not blamed on the card
    // type.
    if (contains(text, "invalid choice") && contains(text, "'quorvex'")) {
      return Diagnosis{KnownCause::NoCardType, trimmed(line)};
    }
    // Other usbip errors fall through; one that names the vhci driver was already taken above.
    if (text.starts_with("usbip: error:") &&
        (contains(text, "tcp connect") || contains(text, "connection refused"))) {
      return Diagnosis{KnownCause::NoExportedDevice, trimmed(line)};
    }
  }
  return std::nullopt;
}

std::string fix_for(KnownCause cause) {
  // Without a default label, compilers can warn when a new cause has no text here.
  switch (cause) {
    case KnownCause::SudoRefused:
      return "sudo refused to run it without a password: install /etc/sudoers.d/tarnwell (from "
             "the package), join the group \"tarnwell\", and log in again.";
    case KnownCause::ProgramMissing:
      return "The program is not installed where sudo looks: install it (sudo apt-get install "
             "usbip).";
    case KnownCause::VhciMissing:
      return "Load it with \"sudo modprobe vhci-hcd\", and at every boot with \"echo vhci-hcd | "
             "sudo tee /etc/modules-load.d/vhci-hcd.conf\".";
    case KnownCause::NoExportedDevice:
      return "The FIDO emulator offers no USB/IP device on 127.0.0.1: check that softfido runs "
             "and can load its PKCS#11 module.";
    case KnownCause::NoCardType:
      return "This vicc has no card type \"quorvex\": install the vicc that provides it.";
  }
  return {};
}

}  // namespace tarnwell::process
