#pragma once

#include <string_view>

#include "base/json.hpp"
#include "gateway/gateway.hpp"

namespace tarnwell::testing {

// Invokes `command` and waits (up to 60 s) for its answer; a missing answer fails the test and
// yields the error "no answer".
commands::Answer call(gateway::Gateway& gateway, std::string_view command, json::Json args);

// A JSON document written in a test; must be valid.
json::Json json_of(std::string_view text);

}  // namespace tarnwell::testing
