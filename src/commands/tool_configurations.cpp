#include "commands/tool_configurations/tool_configurations.hpp"

#include "debug_form/debug_form.hpp"
#include "interface/tool/tool.hpp"
#include "logger/logger.hpp"

namespace tarnwell::commands::tool_configurations {

gateway::Answer get_configured_tools(interface::CryptographicInterface interface,
                                     const state::State& state) {
  auto tools = state.controller_repo->get_configured_tools(interface);
  if (!tools.has_value()) {
    logger::error(kLogTarget, "{}", debug_form::debug(tools.error()));
    return std::unexpected("Couldn't get configured tools");
  }
  if (logger::enabled(logger::Level::Debug, kLogTarget)) {
    logger::debug(kLogTarget, "command get_configured_tools for {}, returning {}",
                  debug_form::debug(interface), debug_form::debug(*tools));
  }
  json::Json list = json::Json::array();
  for (const auto& tool : *tools) list.push_back(interface::tool::to_json(tool));
  return list;
}

}  // namespace tarnwell::commands::tool_configurations
