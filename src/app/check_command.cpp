/*
 * Prints a report on the machine's set-up and turns it into an exit status. A probe of the
 * controller port decides where the configured hosts come from: the running instance's report, or
 * the store itself when no Tarnwell answers. Those hosts feed the set-up checks, the store's own
 * line is added last, and the seen tools follow only when there is a report to take them from.
 */
#include "app/check_command.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/instance_probe.hpp"
#include "api/seen_tools_endpoint.hpp"
#include "api/server.hpp"
#include "app/startup.hpp"
#include "base/filesystem.hpp"
#include "commands/setup_status.hpp"
#include "config/key_value_controller_repo.hpp"

namespace tarnwell::app {
namespace {

struct Hosts {
  std::vector<std::string> names;
  // The store's own line: sound, damaged, or held by a running instance. When the store could not
  // be read, the hosts' certificates go unchecked.
  check::Outcome store;
};

constexpr const char* kStoreCheck = "configuration store";

// With `fix` left empty, `print` writes no fix line for the outcome.
check::Outcome store_outcome(check::Status status, std::string detail, std::string fix = {}) {
  return {kStoreCheck, status, std::move(detail), std::move(fix), {}};
}

// A report without a usable host list still gives an Ok store line, just with no names, and
// entries that are not strings are passed over. For example, `["a", 1, "b"]` yields the hosts a
// and b.
Hosts hosts_from_report(const json::Json& report) {
  Hosts hosts{{}, store_outcome(check::Status::Ok, "held by the running Tarnwell")};
  const auto found = report.find("communicator_hosts");
  if (found == report.end() || !found->is_array()) return hosts;
  for (const auto& host : *found) {
    if (host.is_string()) hosts.names.push_back(host.get<std::string>());
  }
  return hosts;
}

// Opened only for the moment of reading, and read whole as start-up does: the app may start
// right after, and would refuse a damaged store.
Hosts hosts_from_store(const filesystem::FileSystem& fs) {
  Hosts none{{}, store_outcome(check::Status::Ok, "none yet; made at the first start")};
  auto directory = fs.get_controller_directory();
  if (!directory) return none;
  const auto path = *directory / kStoreName;
  std::error_code ec;
  // Returning before the open keeps the check from making a store. This overload gives false
  // instead of throwing, so a path that cannot be examined also counts as no store yet.
  if (!std::filesystem::exists(path, ec)) return none;
  // Both openings end in the one `repo` result, so the branches below handle a failure of either.
  auto store = config::open_checked_store({path, nullptr});
  auto repo = store ? config::KeyValueControllerRepo::open(std::move(*store))
                    : std::unexpected(std::move(store.error()));
  // Damage has to be tested before the general failure below, which would report it as a mere
  // warning with advice to wait.
  if (!repo && repo.error().damaged) {
    return {{},
            store_outcome(check::Status::Failed, "damaged: " + repo.error().message,
                          "Quit Tarnwell and run `tarnwell --repair-store`: it keeps an untouched "
                          "copy and every record it can still read")};
  }
  if (!repo) {
    const bool held = repo.error().message.find(": lock ") != std::string::npos;
    return {{},
            store_outcome(check::Status::Warning,
                          (held ? "held by another process: " : "cannot be read now: ") +
                              repo.error().message,
                          "Run the check again once Tarnwell has started or ended")};
  }
  return {api::configured_hosts(**repo), store_outcome(check::Status::Ok, "sound")};
}

// The widths are minimums: a check name longer than 50 characters is not cut but pushes its detail
// to the right. The empty first field of a fix line puts "fix:" under the CHECK column.
void print(std::ostream& out, const std::vector<check::Outcome>& outcomes) {
  out << fmt::format("{:<8} {:<50} {}\n", "STATUS", "CHECK", "FOUND");
  for (const auto& outcome : outcomes) {
    out << fmt::format("{:<8} {:<50} {}\n", check::name(outcome.status), outcome.name,
                       outcome.detail);
    if (!outcome.fix.empty()) out << fmt::format("{:<8} fix: {}\n", "", outcome.fix);
  }
}

// The report comes from another process, so a missing or misshapen part is skipped instead of
// being relied on.
void print_seen_tools(std::ostream& out, const json::Json& report) {
  const auto seen = report.find("seen_tools");
  if (seen == report.end() || !seen->is_object()) return;
  out << "\nTools seen by the running instance:\n";
  bool any = false;
  for (const auto& [interface, tools] : seen->items()) {
    if (!tools.is_array()) continue;
    for (const auto& tool : tools) {
      any = true;
      const auto& served = tool.value("served", json::Json());
      std::string gets = "nothing configured";
      // A null `tool` means the "Any" entry serves this tool. So a null tool with host h and group
      // g reads `the "Any" configuration, host h, group g`, while a `served` that is not an object
      // stays "nothing configured".
      if (served.is_object()) {
        gets = fmt::format("{} configuration, host {}, group {}",
                           served.value("tool", json::Json()).is_null() ? "the \"Any\"" : "its own",
                           served.value("communicator_hostname", ""), served.value("group", ""));
      }
      // An adapter may send an empty name; a blank would read as a missing column.
      const std::string name = tool.value("tool", "");
      out << fmt::format("  {:<9} {:<30} asked {} s ago; gets {}\n", interface,
                         name.empty() ? "(empty name)" : name, tool.value("seconds_ago", 0LL), gets);
    }
  }
  // Reached with `any` still false when each list is empty, as in `{"pcsc":[],"cryptoki":[]}`; the
  // heading is then not left standing alone.
  if (!any) out << "  none yet\n";
}

}  // namespace

int run_check(std::ostream& out, const commands::MachineSources& machine) {
  const filesystem::FileSystem fs;
  const auto answer = api::probe_instance(api::kControllerPort);
  const auto* running = std::get_if<api::TarnwellAnswers>(&answer);
  // A running instance holds the store's lock, so its report is used and the store is not opened
  // beside it.
  Hosts hosts = running ? hosts_from_report(running->report) : hosts_from_store(fs);

  auto outcomes = commands::collect_setup_outcomes(fs, hosts.names, answer, false, machine);
  // Appended before printing and before the exit status is worked out, so a damaged store makes
  // the command fail like any other check.
  outcomes.push_back(std::move(hosts.store));
  print(out, outcomes);
  if (running) print_seen_tools(out, running->report);
  out.flush();
  return check::any_failed(outcomes) ? 1 : 0;
}

}  // namespace tarnwell::app
