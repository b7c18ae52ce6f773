#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/get_groups/test_communicator/test_certificates.hpp"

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
  ~TlsProbe();
  TlsProbe(const TlsProbe&) = delete;
  TlsProbe& operator=(const TlsProbe&) = delete;

  std::string uri() const;
  std::vector<Handshake> handshakes() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tarnwell::testing
