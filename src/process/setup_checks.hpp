#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/check_outcome.hpp"

namespace tarnwell::process {

// What a program run by the checks gave: its exit code (none when it could not be started, did
// not exit normally or ran out of time) and what it printed on its output and error.
struct RunResult {
  std::optional<int> code;
  std::string output;
};

// Runs a program (looked up through PATH) with its arguments and a time limit, and gives what it
// gave.
using Runner = std::function<RunResult(const std::vector<std::string>& argv)>;

// What the system says about the group `tarnwell` and the current user.
struct GroupFacts {
  bool group_exists = false;
  // The user is a member in the group database (listed, or the group is their primary group).
  bool user_listed = false;
  // The group is among the current login's groups (the process's supplementary or primary group).
  bool in_login = false;
};

// Everything the set-up checks read, so that tests can give their own.
struct SetupInputs {
  // The PATH the emulators are started with.
  std::string path;
  // Where system programs are looked for besides PATH (a user's PATH often lacks sbin).
  std::string system_path = "/usr/local/sbin:/usr/sbin:/sbin";
  // Prefix of the absolute paths checked (`/sys/...`, `/run/...`, `/etc/...`, the module file):
  // "/" on a real system.
  std::filesystem::path root = "/";
  // The user the program runs as: its id and its name in the user database (empty when it has
  // no entry there).
  uid_t uid = 0;
  std::string user_name;
  GroupFacts group;
  Runner run;
};

// The group the sudo rule names.
inline constexpr const char* kTarnwellGroup = "tarnwell";
// The module the FIDO emulator loads.
inline constexpr const char* kModulePath = "/usr/lib/libhollisk.so";
// Present while the USB/IP host driver is loaded.
inline constexpr const char* kVhciDriverPath = "/sys/bus/platform/drivers/vhci_hcd";
// The folders whose *.conf files list the kernel modules loaded at boot.
inline constexpr const char* kModulesLoadFolders[] = {
    "/etc/modules-load.d", "/usr/lib/modules-load.d", "/lib/modules-load.d"};
// The virtual reader driver pcscd needs for the card emulator (Debian's vsmartcard-vpcd).
inline constexpr const char* kVpcdDriverPath = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
inline constexpr const char* kVpcdReaderConfPath = "/etc/reader.conf.d/vpcd";
// Present when systemd runs the system (as sd_booted(3) checks).
inline constexpr const char* kSystemdRunPath = "/run/systemd/system";
// pcscd's socket while it runs.
inline constexpr const char* kPcscdSocketPath = "/run/pcscd/pcscd.comm";
// The card type the card emulator is started with.
inline constexpr const char* kCardType = "quorvex";

// The inputs of this process: its PATH, "/", its user, the group database and login groups for
// `kTarnwellGroup`, and a runner that gives each program five seconds.
SetupInputs system_setup_inputs();

// The first executable file named `program` in the colon-separated `path`; nothing when none.
std::optional<std::filesystem::path> find_program(std::string_view program, std::string_view path);

// One outcome per check, in this order: softfido, vicc (and whether its help offers the card
// type "quorvex"), the module file, usbip, vhci-hcd (loaded now and at boot), pcscd, its virtual
// reader driver, pcscd's service (systemd running the system, the unit known), the three sudo
// command lines, the group, the user in it, the group in the current login. For root the group
// and sudo lines are "not needed" (ok) once sudo is installed. The sudo lines are asked with
// `sudo -n -l`, never run, and only for a user in the group: sudo records every refusal. Fixes
// name the user by their account name. Blocks while the runner runs.
std::vector<check::Outcome> check_setup(const SetupInputs& inputs);

}  // namespace tarnwell::process
