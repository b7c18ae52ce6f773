#pragma once

namespace tarnwell::testing {

// A listening TCP socket on 127.0.0.1 at a port the system picks; writes that port to `port`.
// Throws std::runtime_error("<who>: cannot listen") when no socket can be set up.
int listen_on_loopback(const char* who, int& port);

}  // namespace tarnwell::testing
