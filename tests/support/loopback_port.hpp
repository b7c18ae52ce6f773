#pragma once

#include <chrono>
#include <cstdint>

// Ports on 127.0.0.1 for tests that start servers, stand in for another program holding one, or
// talk to a server byte for byte.
namespace tarnwell::testing {

// Whether other sockets may bind the same port while it is held.
enum class PortSharing {
  Exclusive,
  // SO_REUSEADDR and SO_REUSEPORT, as some servers set them.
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

// A socket connected to 127.0.0.1:`port`, for the caller to close, whose reads give up after
// `receive_timeout`, so that a stuck server fails the test instead of hanging it; -1 when it
// cannot connect.
int connect_to_port(std::uint16_t port, std::chrono::seconds receive_timeout);

}  // namespace tarnwell::testing
