#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "base/check_outcome.hpp"
#include "base/json.hpp"

namespace tarnwell::api {

// Nothing accepts connections on the port.
struct NothingListens {};
// Something answered, but not as Tarnwell does (or not in time); `what` says what was seen.
struct SomethingElse {
  std::string what;
};
// A running Tarnwell answered GET /seen_tools with this report.
struct TarnwellAnswers {
  json::Json report;
};

using ProbeAnswer = std::variant<NothingListens, SomethingElse, TarnwellAnswers>;

// Asks 127.0.0.1:`port` for GET /seen_tools, waiting at most `timeout` in all.
ProbeAnswer probe_instance(std::uint16_t port,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

// "port 11115": ok when Tarnwell answers; failed when something else holds it; when nothing
// listens, a warning if `expect_running` (this instance should hold it), else ok (the port is
// free for the app).
check::Outcome check_port(const ProbeAnswer& answer, std::uint16_t port, bool expect_running);

}  // namespace tarnwell::api
