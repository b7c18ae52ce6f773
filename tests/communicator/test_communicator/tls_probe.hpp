#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "communicator/test_communicator/loopback_listener.hpp"
#include "communicator/test_communicator/test_certificates.hpp"

namespace tarnwell::testing {

// What a client showed in one TLS handshake that completed.
struct Handshake {
  // The negotiated protocol version (TLS1_2_VERSION, TLS1_3_VERSION).
  int version = 0;
  // The server name the client sent, if any.
  std::optional<std::string> server_name;
  // The application protocols the client offered, in its order.
  std::vector<std::string> offered_protocols;
};

// A TLS server on 127.0.0.1 that speaks exactly one protocol version, completes the handshake
// with every client (choosing "h2" when offered), records it and closes the connection: it tells
// what a client negotiates, not what it would do next.
class TlsProbe {
 public:
  TlsProbe(const Identity& identity, int version);

  std::string uri() const;
  std::vector<Handshake> handshakes() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  // Set up once TLS is; goes first, so no handshake runs on after the probe.
  std::optional<LoopbackAcceptor> acceptor_;
};

}  // namespace tarnwell::testing
