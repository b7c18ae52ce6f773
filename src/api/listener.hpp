#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <system_error>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "api/peer_owner.hpp"

namespace tarnwell::api {

// A socket listening on 127.0.0.1:`port` (0 picks a free port), close-on-exec and non-blocking.
// Without SO_REUSEPORT: a port that another socket holds fails to bind, whatever options that
// socket set. The error is the operating system's.
std::expected<boost::asio::ip::tcp::acceptor, std::error_code> open_loopback_listener(
    boost::asio::io_context& io, std::uint16_t port);

// One socket per event loop of `loops` (at least one), all listening on 127.0.0.1:`port` (0 picks
// a free port), the i-th on `*loops[i]`, close-on-exec and non-blocking. The kernel shares the new
// connections out among them (SO_REUSEPORT), so each loop accepts its own without waking or
// contending with the others. A port that another socket holds fails to bind as with
// `open_loopback_listener`: the first socket binds without SO_REUSEPORT, and the others join it
// once it holds the port. The kernel then gives connections to these sockets alone, so that
// another program of the same user that binds the port with SO_REUSEPORT meanwhile gets none.
// The error is the operating system's.
std::expected<std::vector<boost::asio::ip::tcp::acceptor>, std::error_code> open_loopback_listeners(
    std::span<boost::asio::io_context* const> loops, std::uint16_t port);

// Keeps one accept pending on `acceptor`, an IPv4 listener, and hands each new connection's
// descriptor (close-on-exec, non-blocking) and both its ends to `take`, which then owns the
// descriptor. The ends come with the accept, without asking the system again for each connection.
// Accepts by hand because asio accepts without SOCK_CLOEXEC: emulator processes started meanwhile
// would inherit the connection. A failed accept (out of descriptors, say) is tried again after 50
// ms; another thread taking the connection first is no failure. Runs on the acceptor's event loop
// until the acceptor is closed; keeps `acceptor` by reference, and both must outlive that loop's
// handlers.
class AcceptLoop {
 public:
  using Take = std::function<void(int descriptor, const AddressPair& ends)>;
  // `acceptor` is bound already.
  AcceptLoop(boost::asio::ip::tcp::acceptor& acceptor, Take take);
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

  // Starts accepting; call once.
  void start();

 private:
  void retry_later();

  boost::asio::ip::tcp::acceptor& acceptor_;
  boost::asio::steady_timer retry_;
  Take take_;
  sockaddr_in local_{};  // the listener's address, every connection's local end
};

}  // namespace tarnwell::api
