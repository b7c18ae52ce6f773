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

// A TCP socket of nobody's that listens for as long as the object lives: a child process that
// runs as nobody, binds `address` (an IPv4 or IPv6 address in text form) at `port` (0 picks a
// free port) and answers every connection as a running Tarnwell answers GET /seen_tools, so that
// only its owner tells it from one. This process must run as root; the child is killed and
// reaped at the end.
class ListenerAsNobody {
 public:
  ListenerAsNobody(std::string_view address, std::uint16_t port, bool v6_only = false);
  ~ListenerAsNobody();
  ListenerAsNobody(const ListenerAsNobody&) = delete;
  ListenerAsNobody& operator=(const ListenerAsNobody&) = delete;

  // False when the child could not listen (then `port` is 0).
  bool listening() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tarnwell::testing
