#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "api/port_holder.hpp"
#include "base/check_outcome.hpp"
#include "base/json.hpp"

namespace tarnwell::api {

// Nothing accepts connections on the port.
struct NothingListens {};
// Something answered, but not as Tarnwell does (or not in time), or it was not this user's
// program; `what` says what was seen, `holder` who listens, when that could be found.
struct SomethingElse {
  std::string what;
  std::optional<PortHolder> holder;
};
// A running Tarnwell of this user answered GET /seen_tools with this report.
struct TarnwellAnswers {
  json::Json report;
};

using ProbeAnswer = std::variant<NothingListens, SomethingElse, TarnwellAnswers>;

// Asks 127.0.0.1:`port` for GET /seen_tools, waiting at most `timeout` in all. A Tarnwell-like
// answer counts only from a program of this process's (effective) user, as the socket
// diagnostics tell; a program of another user is `SomethingElse` however it answers, since it
// would answer the adapters in this user's Tarnwell's place.
ProbeAnswer probe_instance(std::uint16_t port,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

// "port 11115": ok when this user's Tarnwell answers; failed, naming the program and its user
// where known, when something else holds it; when nothing listens, a warning if
// `expect_running` (this instance should hold it), else ok (the port is free for the app).
check::Outcome check_port(const ProbeAnswer& answer, std::uint16_t port, bool expect_running);

}  // namespace tarnwell::api
