/*
 * Sets up a TCP listener on loopback and serves its connections one by one from a thread.
 */
#include "communicator/test_communicator/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace tarnwell::testing {

int listen_on_loopback(const char* who, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the system for a free one, which getsockname reads back after bind.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    throw std::runtime_error(std::string(who) + ": cannot listen");
  }
  port = ntohs(address.sin_port);
  return listener;
}

LoopbackAcceptor::LoopbackAcceptor(const char* who, std::function<void(int connection)> serve)
    : listener_(listen_on_loopback(who, port_)) {
  thread_ = std::thread([this, serve = std::move(serve)] {
    while (!stopping_) {
      // A short poll, so that the destructor's stop is seen soon.
      pollfd entry{listener_, POLLIN, 0};
      // Waits at most 20 ms; a timeout or an error leads back to the check of stopping_.
      if (::poll(&entry, 1, 20) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // The callback must not close the connection, which is closed below, nor throw, as that
      // would end the process.
      serve(connection);
      ::close(connection);
    }
  });
}

LoopbackAcceptor::~LoopbackAcceptor() {
  // The thread is joined before the listener closes, or it could poll a descriptor number already
  // reused.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

}  // namespace tarnwell::testing
