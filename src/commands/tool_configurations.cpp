/*
 * Answers a front-end command by asking the repository in `State` for one interface's tools and
 * converting them one by one to JSON. The caller sees either that array or a fixed sentence.
 */
#include "commands/tool_configurations.hpp"

#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "config/tool.hpp"

namespace tarnwell::commands {

Answer get_configured_tools(config::CryptographicInterface interface, const State& state) {
  auto tools = state.controller_repo->get_configured_tools(interface);
  if (!tools.has_value()) {
    logger::error(kToolConfigurationsLogTarget, "{}", debug_form::debug(tools.error()));
    return std::unexpected("Couldn't get configured tools");
  }
  // The level is tested first because both debug forms are built as arguments, before the logger
  // could drop the line.
  if (logger::enabled(logger::Level::Debug, kToolConfigurationsLogTarget)) {
    logger::debug(kToolConfigurationsLogTarget, "command get_configured_tools for {}, returning {}",
                  debug_form::debug(interface), debug_form::debug(*tools));
  }
  // Made an array up front, so that an empty tool list still answers with an array.
  json::Json list = json::Json::array();
  for (const auto& tool : *tools) list.push_back(config::to_json(tool));
  return list;
}

}  // namespace tarnwell::commands
