#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/instance_probe.hpp"
#include "base/check_outcome.hpp"
#include "base/filesystem.hpp"
#include "commands/answer.hpp"
#include "commands/state.hpp"
#include "process/setup_checks.hpp"
#include "process/tray_host_check.hpp"

namespace tarnwell::commands {

// What the set-up checks read of the machine, so that a test can give its own: by default this
// process's inputs and the session bus's tray host.
struct MachineSources {
  std::function<process::SetupInputs()> system = [] { return process::system_setup_inputs(); };
  std::function<process::TrayHostAnswer()> tray = [] { return process::ask_tray_host(); };
};

// Every set-up check in one list: the system's (programs, module, drivers, sudo, group), the
// tray host, the port from `port_answer` (a warning when nothing listens though `expect_running`),
// and the stored certificate of each of `hosts`. Blocks for the checks that run programs.
std::vector<check::Outcome> collect_setup_outcomes(const filesystem::FileSystem& fs,
                                                   const std::vector<std::string>& hosts,
                                                   const api::ProbeAnswer& port_answer,
                                                   bool expect_running,
                                                   const MachineSources& machine = {});

// The command `get_setup_status`: `{"checks":[outcome...],"seen_tools":{...}}`, the checks of
// `collect_setup_outcomes` for this running instance and the configured hosts, and the seen
// tools per interface as in the API's /seen_tools report. Never fails.
Answer get_setup_status(const State& state);

// The command `check_communicators`: one outcome per configured host, in host order, ok with the
// number of groups it offers, or failed with the fetch's reason. Answers once every fetch has
// ended (each within `communicator::kFetchDeadline`); at once when no host is configured.
void check_communicators(const State& state, Responder done);

// The command `get_seen_tools`: the API's /seen_tools report.
Answer get_seen_tools(const State& state);

}  // namespace tarnwell::commands
