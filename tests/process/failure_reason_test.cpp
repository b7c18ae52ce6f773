/*
 * Compares whole sentences that explain why an emulator could not be started or stopped.
 * failure_reason builds them from the interface, the direction and a ProcessManagerError, which
 * carries the status words and the printed lines; death_reason makes a shorter form from an
 * ExitStatus and lines alone. Any change of wording therefore has to be made here too.
 */
#include "process/failure_reason.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace tarnwell::process {
namespace {

using config::CreatableInterface;
using Lines = std::vector<std::string>;

TEST(FailureReason, NamesTheCauseTheLinesShowAndOnlyItsFix) {
  struct Case {
    const char* name;
    // Decides how the same text is read: an "invalid choice" line leads to the advice to install
    // another vicc for Pcsc, but is merely quoted for Webauthn.
    CreatableInterface interface;
    // Chooses the direction in the sentence: true gives "attach", false gives "detach".
    bool starting;
    ProcessManagerError error;
    const char* reason;
  };
  // The quoted line is picked by content, not by place: from "usbip: info: trying", "usbip: error:
  // import device" and "done", the middle one is told. Status 124 is what timeout gives when its
  // limit runs out, so it is told as the limit and not as a plain failure.
  const Case cases[] = {
      {"nothing printed", CreatableInterface::Webauthn, true,
       ProcessManagerError::interface_emulation_error("exit status: 1"),
       "USB/IP attach failed: exit status: 1."},
      {"sudo refused", CreatableInterface::Webauthn, false,
       ProcessManagerError::interface_emulation_error(
           "exit status: 1", {"sudo: a terminal is required to read the password; either use the "
                              "-S option to read from standard input or configure an askpass "
                              "helper"}),
       "USB/IP detach failed: sudo: a terminal is required to read the password; either use the -S "
       "option to read from standard input or configure an askpass helper. sudo refused to run it "
       "without a password: install /etc/sudoers.d/tarnwell (from the package), join the group "
       "\"tarnwell\", and log in again."},
      {"no vhci-hcd", CreatableInterface::Webauthn, true,
       ProcessManagerError::interface_emulation_error(
           "exit status: 1", {"libusbip: error: udev_device_new_from_subsystem_sysname failed",
                              "usbip: error: open vhci_driver"}),
       "USB/IP attach failed: usbip: open vhci_driver: the vhci-hcd kernel module is not loaded. "
       "Load it with \"sudo modprobe vhci-hcd\", and at every boot with \"echo vhci-hcd | sudo tee "
       "/etc/modules-load.d/vhci-hcd.conf\"."},
      {"the 3-second limit", CreatableInterface::Webauthn, true,
       ProcessManagerError::interface_emulation_error("exit status: 124"),
       "USB/IP attach did not end within 3 seconds and was stopped."},
      {"some other line", CreatableInterface::Webauthn, true,
       ProcessManagerError::interface_emulation_error(
           "exit status: 1", {"usbip: info: trying", "usbip: error: import device", "done"}),
       "USB/IP attach failed: usbip: error: import device (exit status: 1)."},
      {"no card type", CreatableInterface::Pcsc, true,
       ProcessManagerError::emulator_ended(
           "exit status: 2", {"usage: vicc [-h] [-t {iso7816,cryptoflex,ePass,nPA,relay}]",
                              "vicc: error: argument -t/--type: invalid choice: 'quorvex' "
                              "(choose from 'iso7816', 'cryptoflex', 'ePass', 'nPA', 'relay')"}),
       "vicc: invalid choice: 'quorvex'. This vicc has no card type \"quorvex\": install the vicc "
       "that provides it."},
      {"a FIDO emulator's line that reads like vicc's", CreatableInterface::Webauthn, true,
       ProcessManagerError::emulator_ended("exit status: 2",
                                           {"error: argument -t: invalid choice: 'quorvex'"}),
       "The FIDO emulator ended at once: error: argument -t: invalid choice: 'quorvex' (exit "
       "status: 2)."},
      {"a silent vicc", CreatableInterface::Pcsc, true,
       ProcessManagerError::emulator_ended("exit status: 0"),
       "The card emulator ended at once without a word (exit status: 0): most likely pcscd has no "
       "virtual reader for it. Install vsmartcard-vpcd and check that pcscd runs."},
      {"an emulator that says why", CreatableInterface::Webauthn, true,
       ProcessManagerError::emulator_ended("exit status: 1", {"softfido: cannot load the module"}),
       "The FIDO emulator ended at once: softfido: cannot load the module (exit status: 1)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_reason(c.interface, c.error, c.starting), c.reason) << c.name;
  }
}

TEST(FailureReason, ADeathIsToldByItsMostTellingLine) {
  // The empty line at the end is passed over, so the exception is told and not the head of the
  // traceback.
  const Lines traceback = {"Traceback (most recent call last):", "  File \"vicc\", line 9",
                           "IndexError: list index out of range", ""};
  // 1 << 8 is the raw wait status of exit code 1, while the bare SIGKILL below means an end by
  // that signal.
  EXPECT_EQ(death_reason(ExitStatus(1 << 8), traceback),
            "IndexError: list index out of range (exit status: 1)");
  // Without any line the status stands alone, with no brackets around it.
  EXPECT_EQ(death_reason(ExitStatus(SIGKILL), {}), "signal: 9 (SIGKILL)");
  // A line of blanks counts as empty, and the chosen line loses the blanks around it.
  EXPECT_EQ(death_reason(ExitStatus(0), {"  bye  ", " "}), "bye (exit status: 0)");
}

}  // namespace
}  // namespace tarnwell::process
