/*
 * Builds a JSON report that sets the tools seen asking against the configuration they are served.
 * `get_seen_tools` takes the record and the repository from the server's state and the time from
 * the clock, and `seen_tools_report` combines them. Failed repository lookups are left out of the
 * report rather than failing it.
 */
#include "api/seen_tools_endpoint.hpp"

#include <algorithm>

#include "config/configuration_conversion.hpp"

namespace tarnwell::api {
namespace {

constexpr config::CryptographicInterface kInterfaces[] = {config::CryptographicInterface::Pcsc,
                                                          config::CryptographicInterface::Cryptoki,
                                                          config::CryptographicInterface::Webauthn};

// Tries the tool's own entry first, then the one for a default `Tool`; the "tool" in the result
// tells which of them matched. JSON null means that neither has a configuration.
json::Json served(config::ControllerRepo& repo, config::CryptographicInterface interface,
                  const std::string& tool) {
  for (const config::Tool& entry : {config::Tool(tool), config::Tool()}) {
    auto found = repo.get_interface_configuration(interface, entry);
    if (!found || !found->has_value()) continue;
    return json::Json{{"tool", config::to_json(entry)},
                      {"communicator_hostname", (*found)->communicator_hostname},
                      {"group", config::encode_group_id((*found)->group_id)}};
  }
  return nullptr;
}

}  // namespace

bool is_seen_tools_target(std::string_view target) {
  // Without a "?", find gives npos and substr keeps the whole target.
  return target.substr(0, target.find('?')) == kSeenToolsPath;
}

std::vector<std::string> configured_hosts(config::ControllerRepo& repo) {
  std::vector<std::string> hosts;
  for (const auto interface : kInterfaces) {
    auto tools = repo.get_configured_tools(interface);
    if (!tools) continue;
    for (const auto& tool : *tools) {
      auto found = repo.get_interface_configuration(interface, tool);
      if (found && found->has_value()) hosts.push_back((*found)->communicator_hostname);
    }
  }
  // std::unique drops only adjacent duplicates, so a host used by several tools or interfaces is
  // listed once only after sorting.
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

json::Json seen_tools_report(config::ControllerRepo& repo, const SeenTools& seen,
                             std::chrono::system_clock::time_point now) {
  json::Json tools = json::Json::object();
  for (const auto interface : kInterfaces) {
    json::Json list = json::Json::array();
    for (const auto& entry : seen.list(interface)) {
      // Negative when the clock was set back or an ask came in after `now` was taken; it is
      // reported as 0 below. Fractions are cut, so 2.9 seconds count as 2.
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.last_asked);
      list.push_back({{"tool", entry.tool},
                      {"seconds_ago", std::max<long long>(0, age.count())},
                      {"served", served(repo, interface, entry.tool)}});
    }
    // Set for an interface without seen tools too, with an empty array.
    tools[std::string(config::name(interface))] = std::move(list);
  }
  return json::Json{{"application", "tarnwell"},
                    {"seen_tools", std::move(tools)},
                    {"communicator_hosts", configured_hosts(repo)}};
}

Reply get_seen_tools(const State& state) {
  // Takes the place of a record the state does not have, so the report keeps its shape with empty
  // lists.
  static const SeenTools kNone;
  const SeenTools& seen = state.seen_tools ? *state.seen_tools : kNone;
  return json_reply(
      seen_tools_report(*state.controller_repo, seen, std::chrono::system_clock::now()));
}

}  // namespace tarnwell::api
