/*
 * Checks whether this machine can run both emulators and gives one outcome per requirement, with a
 * fix where something is amiss. `system_setup_inputs` gathers the facts about the process and its
 * user; `check_setup` then judges them together with the file system and the answers of a few
 * commands. Files are looked up under `inputs.root` and commands go through `inputs.run`, so the
 * same checks work on a different tree or with prepared answers. No check changes the system: the
 * commands only ask, and fixes are returned as text.
 */
#include "process/setup_checks.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "base/user_account.hpp"
#include "process/child_process.hpp"

namespace tarnwell::process {
namespace {

using check::Outcome;
using check::Status;

// The sudo command lines the emulators run, exactly as the sudo rule lists them.
struct SudoLine {
  std::vector<std::string> argv;
  std::vector<std::string> interfaces;
};

// Built once, on the first call. The words serve both as the name of the outcome and as the
// question put to sudo, so an edit here changes what is asked as well as what is shown.
const std::vector<SudoLine>& sudo_lines() {
  static const std::vector<SudoLine> lines = {
      {{"usbip", "attach", "--remote", "127.0.0.1", "--busid", "1-1"}, {"webauthn"}},
      {{"usbip", "detach", "-p", "00"}, {"webauthn"}},
      {{"systemctl", "restart", "pcscd"}, {"pcsc"}},
  };
  return lines;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line;
}

Outcome program_outcome(std::string name, std::optional<std::filesystem::path> found,
                        std::string fix, std::vector<std::string> interfaces) {
  if (found)
    return Outcome{std::move(name), Status::Ok, found->string(), "", std::move(interfaces)};
  return Outcome{std::move(name), Status::Failed, "not found", std::move(fix),
                 std::move(interfaces)};
}

// Appending an absolute path would replace the root, so the leading slash is dropped first: root
// `/tmp/r` and `/etc/x` give `/tmp/r/etc/x`.
std::filesystem::path under_root(const std::filesystem::path& root, std::string_view absolute) {
  return root / std::filesystem::path(absolute).relative_path();
}

// A path that cannot be examined counts as absent instead of throwing.
bool present(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// A result without a code means that the command gave no usable exit status: it could not be
// spawned or waited for, had no exit code, or ran out of time. Callers tell this apart from a
// command that ran and answered with a failure.
RunResult run_for_five_seconds(const std::vector<std::string>& argv) {
  // `timeout` ends a program that hangs (a sudo that would wait for a lock, a stuck systemctl).
  Command command{"timeout",
                  {"5"},
                  {{"LC_ALL", "C"}},
                  Streams::LoggedWithoutInput,
                  OutputOptions{"", "", false, 200, false}};
  // The command follows the limit, so `systemctl list-unit-files` runs as `timeout 5 systemctl
  // list-unit-files`.
  command.arguments.insert(command.arguments.end(), argv.begin(), argv.end());
  auto child = ChildProcess::spawn(command);
  if (!child) return {};
  auto status = child->wait();
  RunResult result;
  // Copied before the status is looked at, so what was printed is returned even when there is no
  // code.
  for (const auto& line : child->last_lines()) result.output += line + "\n";
  if (!status) return result;
  const auto code = status->code();
  // 124: `timeout` ended it.
  if (code && *code != 124) result.code = *code;
  return result;
}

// The account named in fixes: its name, or what to do when it has none.
std::string account(const SetupInputs& inputs) {
  if (!inputs.user_name.empty()) return inputs.user_name;
  return fmt::format("<the account of uid {}>", inputs.uid);
}

std::string join_fix(const SetupInputs& inputs) {
  return fmt::format("sudo adduser {} {}", account(inputs), kTarnwellGroup);
}

// A line of a modules-load.d file that names the USB/IP host driver.
bool names_vhci(std::string line) {
  // Cuts a comment first, then drops blanks and the carriage return of a CRLF file: `vhci-hcd  #
  // USB/IP` becomes `vhci-hcd`. Both spellings count, since module names treat dash and underscore
  // alike.
  if (const auto hash = line.find_first_of("#;"); hash != std::string::npos) line.resize(hash);
  std::erase_if(line, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
  return line == "vhci-hcd" || line == "vhci_hcd";
}

bool vhci_loaded_at_boot(const std::filesystem::path& root) {
  for (const char* folder : kModulesLoadFolders) {
    std::error_code ec;
    // With `ec` given, a folder that cannot be opened yields an empty range, and the search goes
    // on with the next folder.
    for (const auto& entry : std::filesystem::directory_iterator(under_root(root, folder), ec)) {
      if (entry.path().extension() != ".conf") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        if (names_vhci(line)) return true;
      }
    }
  }
  return false;
}

constexpr const char* kVhciAtBoot = "echo vhci-hcd | sudo tee /etc/modules-load.d/vhci-hcd.conf";

// Two independent facts, loaded now and listed for boot, make four cases. Only the driver being
// absent now is a failure; loaded but not listed is a warning, because it works until the next
// restart. The fix names just the steps that are still needed.
Outcome vhci_outcome(const SetupInputs& inputs) {
  const bool loaded = present(under_root(inputs.root, kVhciDriverPath));
  const bool at_boot = vhci_loaded_at_boot(inputs.root);
  const std::vector<std::string> fido{"webauthn"};
  if (loaded && at_boot)
    return {"vhci-hcd loaded", Status::Ok, "loaded, and at every boot", "", fido};
  if (loaded) {
    return {"vhci-hcd loaded", Status::Warning, "loaded now, but not at boot",
            fmt::format("For every boot: {}", kVhciAtBoot), fido};
  }
  return {"vhci-hcd loaded", Status::Failed,
          at_boot ? "not loaded (listed for the next boot)" : "not loaded",
          at_boot ? std::string("sudo modprobe vhci-hcd")
                  : fmt::format("sudo modprobe vhci-hcd, and for every boot: {}", kVhciAtBoot),
          fido};
}

// Searches the user's own path only, then asks the very file it found, so that the help judged is
// that of the program reported.
Outcome vicc_outcome(const SetupInputs& inputs) {
  const std::vector<std::string> card{"pcsc"};
  const auto found = find_program("vicc", inputs.path);
  if (!found) {
    return {"vicc on PATH", Status::Failed, "not found", "Install vicc so that it is on PATH",
            card};
  }
  // The card types are the choices of its option -t, which its help lists.
  const auto help = inputs.run({found->string(), "--help"});
  // Any exit code will do here, as the text of the help is what counts. Silence is only a warning,
  // because the program is there and its card types are merely unknown.
  if (!help.code) {
    return {"vicc on PATH", Status::Warning,
            fmt::format("{}, whose help did not answer within 5 seconds", found->string()),
            fmt::format("Check that \"{} --help\" runs", found->string()), card};
  }
  if (help.output.find(kCardType) == std::string::npos) {
    return {"vicc on PATH", Status::Failed,
            fmt::format("{} offers no card type \"{}\"", found->string(), kCardType),
            fmt::format("Install the vicc that provides the card type \"{}\"", kCardType), card};
  }
  return {"vicc on PATH", Status::Ok,
          fmt::format("{} (card type \"{}\")", found->string(), kCardType), "", card};
}

Outcome virtual_reader_outcome(const SetupInputs& inputs) {
  const std::vector<std::string> card{"pcsc"};
  // The driver and its reader configuration are both required; with either one missing the outcome
  // is the same failure and the same package to install.
  if (present(under_root(inputs.root, kVpcdDriverPath)) &&
      present(under_root(inputs.root, kVpcdReaderConfPath))) {
    return {"pcscd virtual reader", Status::Ok, kVpcdDriverPath, "", card};
  }
  return {"pcscd virtual reader", Status::Failed, "no virtual reader (vpcd) for pcscd",
          "sudo apt-get install vsmartcard-vpcd", card};
}

Outcome service_outcome(const SetupInputs& inputs) {
  const std::vector<std::string> card{"pcsc"};
  if (!present(under_root(inputs.root, kSystemdRunPath))) {
    // `systemctl restart pcscd` cannot work; a pcscd started otherwise still serves the card.
    if (present(under_root(inputs.root, kPcscdSocketPath))) {
      return {"pcscd service", Status::Warning,
              "systemd does not run this system: pcscd runs, but is not restarted before the card "
              "emulator starts",
              "If the card does not appear, restart pcscd yourself (sudo pcscd) after switching "
              "PC/SC on",
              card};
    }
    return {"pcscd service", Status::Failed,
            "systemd does not run this system, and pcscd is not running",
            "Start pcscd yourself (sudo pcscd) before switching PC/SC on", card};
  }
  const auto unit = inputs.run({"systemctl", "list-unit-files", "--no-pager", "pcscd.service"});
  // An optional without a value is unequal to 0, so a command that gave no code falls through to
  // the failure below, which words the two cases differently.
  if (unit.code == 0) return {"pcscd service", Status::Ok, "pcscd.service known", "", card};
  return {"pcscd service", Status::Failed,
          unit.code ? "pcscd.service unknown to systemd" : "systemctl could not run",
          "sudo apt-get install pcscd", card};
}

// Gives exactly one outcome per command line, from the first test that settles it. The tests run
// from cheap to costly, and sudo itself is asked last.
std::vector<Outcome> sudo_outcomes(const SetupInputs& inputs, const std::string& system_path) {
  std::vector<Outcome> outcomes;
  const bool root = inputs.uid == 0;
  const bool has_sudo = find_program("sudo", system_path).has_value();
  // Either fact is enough to ask: the login may hold the group although the database does not list
  // the user, or the user may have been added after logging in.
  const bool member = inputs.group.user_listed || inputs.group.in_login;
  for (const auto& line : sudo_lines()) {
    const std::string name = "sudo " + joined(line.argv);
    // Comes before the test for root, because the emulators' command lines go through sudo whoever
    // runs them.
    if (!has_sudo) {
      outcomes.push_back({name, Status::Failed, "sudo is not installed",
                          root ? "apt-get install sudo" : "Have an administrator install sudo",
                          line.interfaces});
      continue;
    }
    if (root) {
      outcomes.push_back({name, Status::Ok, "not needed (running as root)", "", line.interfaces});
      continue;
    }
    if (!member) {
      // sudo records (and mails) each refusal: a user outside the group is not asked.
      outcomes.push_back(
          {name, Status::Failed,
           fmt::format("not asked: {} is not in the group {}", account(inputs), kTarnwellGroup),
           fmt::format("Join the group first: {}, then log in again", join_fix(inputs)),
           line.interfaces});
      continue;
    }
    // With `-l` and a command, sudo says whether it would permit exactly that command and does not
    // run it; `-n` makes it fail instead of prompting for a password, which nobody could type
    // here.
    std::vector<std::string> argv{"sudo", "-n", "-l"};
    argv.insert(argv.end(), line.argv.begin(), line.argv.end());
    const auto answer = inputs.run(argv);
    if (answer.code == 0) {
      outcomes.push_back({name, Status::Ok, "allowed without a password", "", line.interfaces});
    } else if (!find_program(line.argv.front(), system_path)) {
      // sudo refuses a program it cannot find, whatever its rules say.
      outcomes.push_back({name, Status::Failed, line.argv.front() + " is not installed",
                          "sudo apt-get install " + line.argv.front(), line.interfaces});
    } else {
      // A user who is listed but whose login lacks the group may be refused although the rule is
      // installed, hence the extra advice to log in again.
      outcomes.push_back({name, Status::Failed,
                          answer.code ? "not allowed without a password" : "sudo could not run",
                          inputs.group.in_login
                              ? "Install /etc/sudoers.d/tarnwell (from the package)"
                              : "Install /etc/sudoers.d/tarnwell (from the package), then log "
                                "out and in again",
                          line.interfaces});
    }
  }
  return outcomes;
}

// Reports the same three names in both branches, so the list keeps its shape for root and for
// other users.
std::vector<Outcome> group_outcomes(const SetupInputs& inputs) {
  const std::vector<std::string> both{"webauthn", "pcsc"};
  if (inputs.uid == 0) {
    std::vector<Outcome> outcomes;
    for (const char* name : {"group tarnwell", "user in group tarnwell", "group in this login"}) {
      outcomes.push_back({name, Status::Ok, "not needed (running as root)", "", both});
    }
    return outcomes;
  }
  std::vector<Outcome> outcomes;
  if (inputs.group.group_exists) {
    outcomes.push_back({"group tarnwell", Status::Ok, "exists", "", both});
  } else {
    outcomes.push_back(
        {"group tarnwell", Status::Failed, "missing", "sudo groupadd --system tarnwell", both});
  }
  if (inputs.group.user_listed) {
    outcomes.push_back({"user in group tarnwell", Status::Ok, "member", "", both});
  } else {
    outcomes.push_back({"user in group tarnwell", Status::Failed,
                        fmt::format("{} is not a member", account(inputs)), join_fix(inputs),
                        both});
  }
  if (inputs.group.in_login) {
    outcomes.push_back({"group in this login", Status::Ok, "active", "", both});
  } else if (inputs.group.user_listed) {
    // A process gets its groups at login, so a member added since then has nothing left to do but
    // log in again; that makes it a warning, not a failure.
    outcomes.push_back(
        {"group in this login", Status::Warning, "not active yet", "Log out and in again", both});
  } else {
    outcomes.push_back({"group in this login", Status::Failed, "not active",
                        "Join the group, then log out and in again", both});
  }
  return outcomes;
}

GroupFacts read_group_facts(const char* group_name) {
  GroupFacts facts;
  // The reentrant forms: the checks run on the gateway's worker threads, beside other lookups.
  // A group with many members needs a larger buffer than the first guess.
  group group_entry{};
  group* entry = nullptr;
  std::vector<char> group_buffer(16384);
  // The buffer grows fourfold from 16384 bytes while the entry does not fit: 65536, 262144 and so
  // on, up to 16777216, the last size tried. If that is still too small, `entry` stays null and
  // the group is reported as missing.
  while (::getgrnam_r(group_name, &group_entry, group_buffer.data(), group_buffer.size(), &entry) ==
             ERANGE &&
         group_buffer.size() < (1u << 24)) {
    group_buffer.resize(group_buffer.size() * 4);
  }
  // The strings and the member list of `entry` lie in `group_buffer`, which must therefore stay
  // alive and unresized from here on.
  if (entry == nullptr) return facts;
  facts.group_exists = true;
  const gid_t gid = entry->gr_gid;
  passwd user_entry{};
  passwd* user = nullptr;
  std::vector<char> user_buffer(16384);
  ::getpwuid_r(::getuid(), &user_entry, user_buffer.data(), user_buffer.size(), &user);
  if (user != nullptr) {
    // The group's member list usually leaves out users who have it as their primary group, so that
    // is compared separately.
    if (user->pw_gid == gid) facts.user_listed = true;
    for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
      if (std::strcmp(*member, user->pw_name) == 0) facts.user_listed = true;
    }
  }
  // The list from `getgroups` need not contain the effective group, so the real and effective ids
  // are tested on their own.
  if (::getgid() == gid || ::getegid() == gid) facts.in_login = true;
  // Called with size 0 it only returns the number of groups, which sizes the vector. Should the
  // second call fail, it returns -1 and the loop does not run.
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int read = ::getgroups(count, groups.data());
    for (int i = 0; i < read; ++i) {
      if (groups[static_cast<std::size_t>(i)] == gid) facts.in_login = true;
    }
  }
  return facts;
}

}  // namespace

// Leaves `root` and `system_path` as `SetupInputs` sets them. A user without a name gets an empty
// string, for which `account` puts the uid into the fixes.
SetupInputs system_setup_inputs() {
  SetupInputs inputs;
  const char* path = std::getenv("PATH");
  inputs.path = path ? path : "";
  inputs.group = read_group_facts(kTarnwellGroup);
  inputs.uid = ::getuid();
  inputs.user_name = account::user_name(inputs.uid).value_or("");
  inputs.run = run_for_five_seconds;
  return inputs;
}

// Walks the entries from left to right and returns the first match. For `/a::/b` it tries `/a`,
// skips the empty entry and tries `/b`; an empty path gives nothing.
std::optional<std::filesystem::path> find_program(std::string_view program, std::string_view path) {
  while (true) {
    const std::size_t colon = path.find(':');
    const std::string_view directory = path.substr(0, colon);
    // An empty entry is the working directory, which is never where the emulators are.
    if (!directory.empty()) {
      std::filesystem::path candidate = std::filesystem::path(directory) / program;
      std::error_code ec;
      // Both tests are needed: a directory can pass the execute test too, and a plain file may
      // lack the permission.
      if (std::filesystem::is_regular_file(candidate, ec) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

// Returns 14 outcomes in a fixed order, whatever passes or fails: eight single checks, three for
// sudo and three for the group.
std::vector<check::Outcome> check_setup(const SetupInputs& inputs) {
  // The system folders are added for tools that may be outside the user's path; softfido and vicc
  // are looked up in the user's path alone. If that is empty, the result starts with a colon,
  // which `find_program` skips.
  const std::string system_path = inputs.path + ":" + inputs.system_path;
  std::vector<Outcome> outcomes;
  outcomes.push_back(program_outcome("softfido on PATH", find_program("softfido", inputs.path),
                                     "Install softfido so that it is on PATH", {"webauthn"}));
  outcomes.push_back(vicc_outcome(inputs));

  const auto module = under_root(inputs.root, kModulePath);
  // Presence is tested under the root, but the path shown is the plain one, without the root in
  // front.
  outcomes.push_back(program_outcome(
      "PKCS#11 module",
      present(module) ? std::optional(std::filesystem::path(kModulePath)) : std::nullopt,
      std::string("Install the PKCS#11 module as ") + kModulePath, {"webauthn"}));

  outcomes.push_back(program_outcome("usbip installed", find_program("usbip", system_path),
                                     "sudo apt-get install usbip", {"webauthn"}));
  outcomes.push_back(vhci_outcome(inputs));
  outcomes.push_back(program_outcome("pcscd installed", find_program("pcscd", system_path),
                                     "sudo apt-get install pcscd", {"pcsc"}));
  outcomes.push_back(virtual_reader_outcome(inputs));
  outcomes.push_back(service_outcome(inputs));
  for (auto& outcome : sudo_outcomes(inputs, system_path)) outcomes.push_back(std::move(outcome));
  for (auto& outcome : group_outcomes(inputs)) outcomes.push_back(std::move(outcome));
  return outcomes;
}

}  // namespace tarnwell::process
