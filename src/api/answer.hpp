#pragma once

#include <string_view>

#include "api/reply.hpp"
#include "api/state.hpp"

namespace tarnwell::api {

// The reply to GET `target` (path and query as sent): the configuration route first, then the
// certificate route. An interface name that is not one of the three gives 404 with the name
// reader's unknown-variant text, and a query that cannot be read 400, both before the handler
// runs; then GET /seen_tools; any other path 404 with an empty body.
Reply answer_get(const State& state, std::string_view target);

}  // namespace tarnwell::api
