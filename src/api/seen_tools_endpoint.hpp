#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "api/reply.hpp"
#include "api/seen_tools.hpp"
#include "api/state.hpp"
#include "base/json.hpp"
#include "config/controller_repo.hpp"

namespace tarnwell::api {

// The read-only path that shows who asked for what, and that the port's holder is Tarnwell.
inline constexpr std::string_view kSeenToolsPath = "/seen_tools";

// True when the path of `target` (the query aside) is `kSeenToolsPath`.
bool is_seen_tools_target(std::string_view target);

// The communicator hosts of every stored configuration, each once, sorted. Configurations that
// cannot be read are left out.
std::vector<std::string> configured_hosts(config::ControllerRepo& repo);

// `{"application":"tarnwell","seen_tools":{"pcsc":[...],"cryptoki":[...],"webauthn":[...]},
// "communicator_hosts":[...]}`. Each seen tool is `{"tool","seconds_ago","served"}`, latest
// first; `served` is what the configuration endpoint gives it: `{"tool"` (the tool's own entry,
// or null for "Any")`,"communicator_hostname","group"` (as the page writes it, see
// `config::encode_group_id`)`}`, or null when
// nothing is configured.
json::Json seen_tools_report(config::ControllerRepo& repo, const SeenTools& seen,
                             std::chrono::system_clock::time_point now);

// GET /seen_tools: 200 with the report (an empty one when nothing is recorded).
Reply get_seen_tools(const State& state);

}  // namespace tarnwell::api
