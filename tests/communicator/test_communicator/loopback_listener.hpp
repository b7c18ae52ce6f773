#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace tarnwell::testing {

// A listening TCP socket on 127.0.0.1 at a port the system picks; writes that port to `port`.
// Throws std::runtime_error("<who>: cannot listen") when no socket can be set up.
int listen_on_loopback(const char* who, int& port);

// A listener as above whose own thread accepts every connection, hands it to `serve` and then
// closes it, one connection at a time, until the acceptor goes.
class LoopbackAcceptor {
 public:
  LoopbackAcceptor(const char* who, std::function<void(int connection)> serve);
  // Stops accepting and waits for the connection being served, if any.
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  int port() const { return port_; }

 private:
  // Before `listener_`, whose set-up writes it.
  int port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tarnwell::testing
