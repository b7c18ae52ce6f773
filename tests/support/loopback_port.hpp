#pragma once

#include <cstdint>

// Ports on 127.0.0.1 for tests that start servers or stand in for another program holding one.
namespace tarnwell::testing {

// Whether other sockets may bind the same port while it is held.
enum class PortSharing {
  Exclusive,
  // SO_REUSEADDR and SO_REUSEPORT, as some servers (httplib by default) set them.
  Shared,
};

// A socket listening on 127.0.0.1:`port` (0: a free one the system picks), for the caller to
// close; -1 when the port cannot be bound. A bound socket that cannot listen fails the test.
int hold_port(std::uint16_t port, PortSharing sharing = PortSharing::Exclusive);

// The local port of the socket `fd`; 0 when it has none.
std::uint16_t port_of(int fd);

// A port on 127.0.0.1 that was free when asked (held, then closed): another program may take it
// before the caller binds it.
std::uint16_t free_port();

}  // namespace tarnwell::testing
