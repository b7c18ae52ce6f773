#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "gateway/answer/answer.hpp"
#include "json/json.hpp"
#include "state/state.hpp"

// Stands in for the command gateway (gateway/gateway.hpp) until it is built: same contract,
// and every command is unknown. Replaced by the real gateway, not extended.
namespace tarnwell::gateway {

class Gateway {
 public:
  explicit Gateway(state::State state) : state_(std::move(state)) {}

  // Answers every call with "command {} not found".
  void invoke(std::string_view command, json::Json, Responder respond) const {
    respond(std::unexpected(fmt::format("command {} not found", command)));
  }

 private:
  state::State state_;
};

}  // namespace tarnwell::gateway
