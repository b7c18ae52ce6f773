#include "process/setup_checks.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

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

std::filesystem::path under_root(const std::filesystem::path& root, std::string_view absolute) {
  return root / std::filesystem::path(absolute).relative_path();
}

bool present(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

std::optional<int> run_for_five_seconds(const std::vector<std::string>& argv) {
  // `timeout` ends a program that hangs (a sudo that would wait for a lock, a stuck systemctl).
  Command command{"timeout",
                  {"5"},
                  {{"LC_ALL", "C"}},
                  Streams::LoggedWithoutInput,
                  OutputOptions{"", "", false, 0, false}};
  command.arguments.insert(command.arguments.end(), argv.begin(), argv.end());
  auto child = ChildProcess::spawn(command);
  if (!child) return std::nullopt;
  auto status = child->wait();
  if (!status) return std::nullopt;
  if (status->success()) return 0;
  const auto code = status->code();
  if (!code) return std::nullopt;
  return *code;
}

GroupFacts read_group_facts(const char* group_name) {
  GroupFacts facts;
  // The reentrant forms: the checks run on the gateway's worker threads, beside other lookups.
  // A group with many members needs a larger buffer than the first guess.
  group group_entry{};
  group* entry = nullptr;
  std::vector<char> group_buffer(16384);
  while (::getgrnam_r(group_name, &group_entry, group_buffer.data(), group_buffer.size(), &entry) ==
             ERANGE &&
         group_buffer.size() < (1u << 24)) {
    group_buffer.resize(group_buffer.size() * 4);
  }
  if (entry == nullptr) return facts;
  facts.group_exists = true;
  const gid_t gid = entry->gr_gid;
  passwd user_entry{};
  passwd* user = nullptr;
  std::vector<char> user_buffer(16384);
  ::getpwuid_r(::getuid(), &user_entry, user_buffer.data(), user_buffer.size(), &user);
  if (user != nullptr) {
    if (user->pw_gid == gid) facts.user_listed = true;
    for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
      if (std::strcmp(*member, user->pw_name) == 0) facts.user_listed = true;
    }
  }
  if (::getgid() == gid || ::getegid() == gid) facts.in_login = true;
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

SetupInputs system_setup_inputs() {
  SetupInputs inputs;
  const char* path = std::getenv("PATH");
  inputs.path = path ? path : "";
  inputs.group = read_group_facts(kTarnwellGroup);
  inputs.run = run_for_five_seconds;
  return inputs;
}

std::optional<std::filesystem::path> find_program(std::string_view program, std::string_view path) {
  while (true) {
    const std::size_t colon = path.find(':');
    const std::string_view directory = path.substr(0, colon);
    // An empty entry is the working directory, which is never where the emulators are.
    if (!directory.empty()) {
      std::filesystem::path candidate = std::filesystem::path(directory) / program;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

std::vector<check::Outcome> check_setup(const SetupInputs& inputs) {
  const std::string system_path = inputs.path + ":" + inputs.system_path;
  std::vector<Outcome> outcomes;
  outcomes.push_back(program_outcome("softfido on PATH", find_program("softfido", inputs.path),
                                     "Install softfido so that it is on PATH", {"webauthn"}));
  outcomes.push_back(program_outcome("vicc on PATH", find_program("vicc", inputs.path),
                                     "Install vicc so that it is on PATH", {"pcsc"}));

  const auto module = under_root(inputs.root, kModulePath);
  outcomes.push_back(program_outcome(
      "PKCS#11 module",
      present(module) ? std::optional(std::filesystem::path(kModulePath)) : std::nullopt,
      std::string("Install the PKCS#11 module as ") + kModulePath, {"webauthn"}));

  outcomes.push_back(program_outcome("usbip installed", find_program("usbip", system_path),
                                     "sudo apt-get install usbip", {"webauthn"}));
  if (present(under_root(inputs.root, kVhciDriverPath))) {
    outcomes.push_back({"vhci-hcd loaded", Status::Ok, kVhciDriverPath, "", {"webauthn"}});
  } else {
    outcomes.push_back(
        {"vhci-hcd loaded", Status::Failed, "not loaded", "sudo modprobe vhci-hcd", {"webauthn"}});
  }

  outcomes.push_back(program_outcome("pcscd installed", find_program("pcscd", system_path),
                                     "sudo apt-get install pcscd", {"pcsc"}));
  const auto unit = inputs.run({"systemctl", "list-unit-files", "--no-pager", "pcscd.service"});
  if (unit == 0) {
    outcomes.push_back({"pcscd service", Status::Ok, "pcscd.service known", "", {"pcsc"}});
  } else {
    outcomes.push_back({"pcscd service",
                        Status::Failed,
                        unit ? "pcscd.service unknown to systemd" : "systemctl could not run",
                        "sudo apt-get install pcscd",
                        {"pcsc"}});
  }

  for (const auto& line : sudo_lines()) {
    std::vector<std::string> argv{"sudo", "-n", "-l"};
    argv.insert(argv.end(), line.argv.begin(), line.argv.end());
    const auto answer = inputs.run(argv);
    const std::string name = "sudo " + joined(line.argv);
    if (answer == 0) {
      outcomes.push_back({name, Status::Ok, "allowed without a password", "", line.interfaces});
    } else if (!find_program(line.argv.front(), system_path)) {
      // sudo refuses a program it cannot find, whatever its rules say.
      outcomes.push_back({name, Status::Failed, line.argv.front() + " is not installed",
                          "sudo apt-get install " + line.argv.front(), line.interfaces});
    } else {
      outcomes.push_back({name, Status::Failed,
                          answer ? "not allowed without a password" : "sudo could not run",
                          "Install /etc/sudoers.d/tarnwell (from the package) and join the group "
                          "tarnwell",
                          line.interfaces});
    }
  }

  const std::vector<std::string> both{"webauthn", "pcsc"};
  if (inputs.group.group_exists) {
    outcomes.push_back({"group tarnwell", Status::Ok, "exists", "", both});
  } else {
    outcomes.push_back(
        {"group tarnwell", Status::Failed, "missing", "sudo groupadd --system tarnwell", both});
  }
  if (inputs.group.user_listed) {
    outcomes.push_back({"user in group tarnwell", Status::Ok, "member", "", both});
  } else {
    outcomes.push_back({"user in group tarnwell", Status::Failed, "not a member",
                        "sudo adduser \"$USER\" tarnwell", both});
  }
  if (inputs.group.in_login) {
    outcomes.push_back({"group in this login", Status::Ok, "active", "", both});
  } else if (inputs.group.user_listed) {
    outcomes.push_back(
        {"group in this login", Status::Warning, "not active yet", "Log out and in again", both});
  } else {
    outcomes.push_back({"group in this login", Status::Failed, "not active",
                        "Join the group, then log out and in again", both});
  }
  return outcomes;
}

}  // namespace tarnwell::process
