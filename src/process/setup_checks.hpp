#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/check_outcome.hpp"

namespace tarnwell::process {

// Runs a program (looked up through PATH) with its arguments, output dropped, and gives its exit
// code; nothing when it could not be started or did not exit normally.
using Runner = std::function<std::optional<int>(const std::vector<std::string>& argv)>;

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
  // Prefix of the absolute paths checked (`/sys/...`, the module file): "/" on a real system.
  std::filesystem::path root = "/";
  GroupFacts group;
  Runner run;
};

// The group the sudo rule names.
inline constexpr const char* kTarnwellGroup = "tarnwell";
// The module the FIDO emulator loads.
inline constexpr const char* kModulePath = "/usr/lib/libhollisk.so";
// Present while the USB/IP host driver is loaded.
inline constexpr const char* kVhciDriverPath = "/sys/bus/platform/drivers/vhci_hcd";

// The inputs of this process: its PATH, "/", the group database and login groups for
// `kTarnwellGroup`, and a runner that gives each program five seconds.
SetupInputs system_setup_inputs();

// The first executable file named `program` in the colon-separated `path`; nothing when none.
std::optional<std::filesystem::path> find_program(std::string_view program, std::string_view path);

// One outcome per check, in this order: softfido, vicc, the module file, usbip, vhci-hcd,
// pcscd, pcscd's unit, the three sudo command lines (asked with `sudo -n -l`, never run), the
// group, the user in it, the group in the current login. Blocks while the runner runs.
std::vector<check::Outcome> check_setup(const SetupInputs& inputs);

}  // namespace tarnwell::process
