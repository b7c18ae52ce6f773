#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Connections from another user of the machine, for servers that must refuse them.
namespace tarnwell::testing {

// The unprivileged user and group "nobody".
inline constexpr uid_t kNobody = 65534;

// Sends `request` to 127.0.0.1:`port` from a child process running as nobody and returns what
// came back until the server closed the connection (empty when it closed without a reply) or
// said nothing for 5 s. Nothing when the child could not connect as nobody (this process must run
// as root). Only system calls run in the child, so it is safe from a process with threads.
std::optional<std::string> exchange_as_nobody(std::uint16_t port, std::string_view request);

}  // namespace tarnwell::testing
