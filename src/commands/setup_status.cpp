/*
 * Gathers the results of setup checks and reports them as JSON lists. The status command runs
 * local checks and answers directly, while the communicator check starts a fetch per host and
 * answers through a callback once all have ended. Those fetches share one heap object that holds a
 * slot per host and a count of the ones still open. A state without a repository counts as having
 * no hosts and no seen tools.
 */
#include "commands/setup_status.hpp"

#include <chrono>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "api/seen_tools_endpoint.hpp"
#include "api/server.hpp"
#include "commands/get_groups.hpp"
#include "communicator/authentication_groups.hpp"
#include "communicator/certificate_checks.hpp"
#include "communicator/fetch_reason.hpp"
#include "communicator/uri.hpp"
#include "process/setup_checks.hpp"
#include "process/tray_host_check.hpp"

namespace tarnwell::commands {
namespace {

json::Json to_json(const std::vector<check::Outcome>& outcomes) {
  json::Json list = json::Json::array();
  for (const auto& outcome : outcomes) list.push_back(check::to_json(outcome));
  return list;
}

// Without a repository the list is empty, so callers need no check of their own.
std::vector<std::string> hosts_of(const State& state) {
  if (!state.controller_repo) return {};
  return api::configured_hosts(*state.controller_repo);
}

json::Json seen_report(const State& state) {
  // Stands in for a state that has no `seen_tools`, so the report is still made from the
  // repository.
  static const api::SeenTools kNone;
  if (!state.controller_repo) return nullptr;
  return api::seen_tools_report(*state.controller_repo,
                                state.seen_tools ? *state.seen_tools : kNone,
                                std::chrono::system_clock::now());
}

constexpr const char* kFetchFix = "Check the host name, its certificate, and that it runs";

// The outcomes of the fetches still running, and who to tell when the last one ends.
struct Fetches {
  // Guards `outcomes` and `pending`, because fetches may end on different threads.
  std::mutex lock;
  std::vector<check::Outcome> outcomes;
  // Must equal the number of hosts before the first `finish`, and each index must finish exactly
  // once: the count is unsigned and would wrap below zero.
  std::size_t pending = 0;
  Responder done;

  // Writes to the slot of its host, so the list keeps the hosts' order whichever fetch ends first.
  // With three hosts the count goes 3, 2, 1, 0, and only the call that reaches 0 goes on to
  // answer.
  void finish(std::size_t index, check::Outcome outcome) {
    std::unique_lock guard(lock);
    outcomes[index] = std::move(outcome);
    if (--pending > 0) return;
    auto all = to_json(outcomes);
    // Released before `done` runs, so the responder's code does not run under the lock.
    guard.unlock();
    done(std::move(all));
  }
};

}  // namespace

std::vector<check::Outcome> collect_setup_outcomes(const filesystem::FileSystem& fs,
                                                   const std::vector<std::string>& hosts,
                                                   const api::ProbeAnswer& port_answer,
                                                   bool expect_running,
                                                   const MachineSources& machine) {
  auto outcomes = process::check_setup(machine.system());
  outcomes.push_back(process::check_tray_host(machine.tray()));
  outcomes.push_back(api::check_port(port_answer, api::kControllerPort, expect_running));
  // Taken once, so every certificate is judged against the same moment.
  const auto now = std::chrono::system_clock::now();
  for (const auto& host : hosts) {
    outcomes.push_back(communicator::check_stored_certificate(fs, host, now));
  }
  return outcomes;
}

Answer get_setup_status(const State& state) {
  const auto hosts = hosts_of(state);
  const auto outcomes = collect_setup_outcomes(state.filesystem, hosts,
                                               api::probe_instance(api::kControllerPort), true);
  auto report = seen_report(state);
  // `seen_report` gives null without a repository; the page then gets an empty object here, so
  // this field does not become null for that reason.
  return json::Json{
      {"checks", to_json(outcomes)},
      {"seen_tools", report.is_object() ? report["seen_tools"] : json::Json::object()}};
}

void check_communicators(const State& state, Responder done) {
  const auto hosts = hosts_of(state);
  // Needed for an answer at all: without hosts the loop below would not run, `finish` would not be
  // called and `done` would stay silent.
  if (hosts.empty()) return done(json::Json::array());
  auto fetches = std::make_shared<Fetches>();
  // Slots and count are set in full before the loop. Counting up host by host would let an early
  // failure reach zero and answer while other hosts were still to be started.
  fetches->outcomes.resize(hosts.size());
  fetches->pending = hosts.size();
  fetches->done = std::move(done);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::string name = fmt::format("groups of {}", hosts[i]);
    auto pem = communicator::read_stored_certificate(state.filesystem, hosts[i]);
    auto uri = communicator::Uri::parse("https://" + hosts[i] + ":" + QUORVEX_GRPC_PORT);
    // A host that cannot be fetched still has to finish its slot, or the count would not reach
    // zero. When both parts are missing, the certificate is the one reported. If every host ends
    // here, `done` is called before this function returns.
    if (!pem || !uri) {
      fetches->finish(i, {name,
                          check::Status::Failed,
                          !pem ? "no certificate stored" : "invalid host name",
                          !pem ? communicator::kChooseCertificateFix : kFetchFix,
                          {}});
      continue;
    }
    // The callback holds a share of `fetches`, which keeps the slots and `done` alive after this
    // function has returned; `i` and `name` are copied for the same reason.
    communicator::get_authentication_groups(
        *uri, hosts[i], std::move(*pem), [fetches, i, name](communicator::FetchResult result) {
          if (!result) {
            return fetches->finish(i, {name,
                                       check::Status::Failed,
                                       communicator::fetch_reason(result.error()),
                                       kFetchFix,
                                       {}});
          }
          fetches->finish(
              i, {name, check::Status::Ok, fmt::format("{} groups", result->size()), "", {}});
        });
  }
}

// Passes the report on unchanged, so without a repository the answer is null, unlike the empty
// object in `get_setup_status`.
Answer get_seen_tools(const State& state) { return seen_report(state); }

}  // namespace tarnwell::commands
