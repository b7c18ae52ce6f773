#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "base/debug_form.hpp"

// Who listens on the controller API's port. Every user of the machine shares 127.0.0.1, so a
// program of another user that listens there first would answer the adapters in Tarnwell's place.
namespace tarnwell::api {

// A program that listens on a TCP port.
struct PortHolder {
  uid_t uid = 0;
  // The user's name from the user database; the number as text when it has none.
  std::string user;
  // Unknown when this user may not see the process's open files (another user's, unless root).
  std::optional<pid_t> pid;
  // The process's command name; empty when `pid` is unknown.
  std::string program;

  friend bool operator==(const PortHolder&, const PortHolder&) = default;
};

// The holder of a listening TCP socket on `port` that takes connections to 127.0.0.1: bound to
// 127.0.0.1, to 0.0.0.0, or to :: or ::ffff:127.0.0.1 without IPV6_V6ONLY. Nothing when none
// listens. Asks the kernel's
// socket diagnostics (NETLINK_SOCK_DIAG) and then looks for the socket among the open files in
// /proc; the system's error when the diagnostics cannot be asked.
std::expected<std::optional<PortHolder>, std::error_code> find_port_holder(std::uint16_t port);

// "process 4242 (python3) of user nobody" or, with the process unknown, "a process of user nobody
// that this user cannot see".
std::string describe(const PortHolder& holder);

// `PortHolder { uid: 65534, user: "nobody", pid: Some(4242), program: "python3" }`.
void debug_fmt(debug_form::Formatter& f, const PortHolder& holder);

}  // namespace tarnwell::api
