/*
 * Opens the loopback sockets a server listens on and accepts their connections. With several event
 * loops, the sockets are bound one after another to the same port, then set listening in the same
 * order, and at last a small kernel filter spreads new connections over them. The accept loop then
 * works on one such socket, alternating between waiting for it to become readable and taking one
 * connection, with a timer in between after a failure. Errors in opening are returned, and the
 * sockets opened so far close with their acceptors.
 */
#include "api/listener.hpp"

#include <linux/filter.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <utility>

namespace tarnwell::api {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// After a failed accept before trying again.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

// Keeps the number and replaces the category, which fits the errno values that socket calls
// report.
std::error_code to_std(const boost::system::error_code& ec) {
  return std::error_code(ec.value(), std::system_category());
}

std::error_code last_os_error() { return std::error_code(errno, std::system_category()); }

// A new socket on `io` with SO_REUSEADDR, neither bound nor listening.
std::expected<tcp::acceptor, std::error_code> new_socket(asio::io_context& io) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) return std::unexpected(last_os_error());
  boost::system::error_code ec;
  tcp::acceptor acceptor(io);
  // The acceptor owns the descriptor only once this succeeds; from then on, an early return closes
  // it through the acceptor.
  if (acceptor.assign(tcp::v4(), descriptor, ec); ec) {
    ::close(descriptor);
    return std::unexpected(to_std(ec));
  }
  // Lets a restarted server bind while connections of the previous one still linger in TIME_WAIT.
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) {
    return std::unexpected(to_std(ec));
  }
  return acceptor;
}

std::error_code allow_port_sharing(tcp::acceptor& acceptor) {
  const int yes = 1;
  if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0) {
    return last_os_error();
  }
  return {};
}

// Makes the kernel pick one of the first `count` sockets of `member`'s SO_REUSEPORT group, at
// random, for each new connection; sockets that join later are never picked.
std::error_code give_connections_to_first(tcp::acceptor& member, std::uint32_t count) {
  // Loads a random number, takes it modulo `count` and returns the remainder as the index of a
  // socket in the group: with four sockets, 10 picks index 2. The remainder stays below `count`,
  // and `count` must not be zero.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_RANDOM)),
      BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, count),
      BPF_STMT(BPF_RET | BPF_A, 0),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  // The kernel copies the program, so the local array may go when this returns. Set on one member,
  // it holds for the whole group.
  if (::setsockopt(member.native_handle(), SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &filter,
                   sizeof filter) != 0) {
    return last_os_error();
  }
  return {};
}

}  // namespace

std::expected<tcp::acceptor, std::error_code> open_loopback_listener(asio::io_context& io,
                                                                     std::uint16_t port) {
  auto acceptor = new_socket(io);
  if (!acceptor) return acceptor;
  boost::system::error_code ec;
  if (acceptor->bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec); ec) {
    return std::unexpected(to_std(ec));
  }
  if (acceptor->listen(asio::socket_base::max_listen_connections, ec); ec) {
    return std::unexpected(to_std(ec));
  }
  return acceptor;
}

std::expected<std::vector<tcp::acceptor>, std::error_code> open_loopback_listeners(
    std::span<asio::io_context* const> loops, std::uint16_t port) {
  // A single socket needs no group, so it never gets SO_REUSEPORT and no other socket can join it.
  if (loops.size() <= 1) {
    auto only = open_loopback_listener(*loops.front(), port);
    if (!only) return std::unexpected(only.error());
    std::vector<tcp::acceptor> listening;
    listening.push_back(std::move(*only));
    return listening;
  }
  std::vector<tcp::acceptor> listening;
  boost::system::error_code ec;
  tcp::endpoint bound(asio::ip::address_v4::loopback(), port);
  for (asio::io_context* loop : loops) {
    auto acceptor = new_socket(*loop);
    if (!acceptor) return std::unexpected(acceptor.error());
    const bool first = listening.empty();
    // By now the first socket holds the port, so each later one has to ask for sharing before its
    // bind.
    if (!first) {
      if (auto error = allow_port_sharing(*acceptor)) return std::unexpected(error);
    }
    if (acceptor->bind(bound, ec); ec) return std::unexpected(to_std(ec));
    // With port 0 the kernel chose a port in the bind above. Reading it back into `bound` makes
    // the remaining sockets bind that same port instead of a free one each.
    if (first) {
      // Holding the port alone now, it lets the others in.
      bound = acceptor->local_endpoint(ec);
      if (ec) return std::unexpected(to_std(ec));
      if (auto error = allow_port_sharing(*acceptor)) return std::unexpected(error);
    }
    listening.push_back(std::move(*acceptor));
  }
  // In this order, which is the group's.
  for (auto& acceptor : listening) {
    // A socket takes its place in the group as it starts to listen, so the filter's index i means
    // `listening[i]`.
    if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
      return std::unexpected(to_std(ec));
    }
  }
  const auto count = static_cast<std::uint32_t>(listening.size());
  if (auto error = give_connections_to_first(listening.front(), count)) {
    return std::unexpected(error);
  }
  return listening;
}

// The timer runs on the acceptor's executor, so waiting, accepting and retrying all happen on the
// same event loop.
AcceptLoop::AcceptLoop(tcp::acceptor& acceptor, Take take)
    : acceptor_(acceptor), retry_(acceptor.get_executor()), take_(std::move(take)) {
  // Bound to one address, the listener gives every connection that address as its local end.
  // (Should this fail, no connection's owner is found, so each is closed.)
  socklen_t size = sizeof local_;
  if (::getsockname(acceptor_.native_handle(), reinterpret_cast<sockaddr*>(&local_), &size) != 0) {
    local_ = {};
  }
}

// Waits for one connection, takes it and calls itself for the next. This does not nest, since
// `async_wait` returns at once and the loop runs the handler later.
void AcceptLoop::start() {
  acceptor_.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code ec) {
    // Closing the acceptor cancels the wait; returning without a new one ends the accepting.
    if (ec == asio::error::operation_aborted) return;
    if (ec) return retry_later();
    AddressPair ends{.local = local_};
    socklen_t peer_size = sizeof ends.peer;
    const int descriptor =
        ::accept4(acceptor_.native_handle(), reinterpret_cast<sockaddr*>(&ends.peer), &peer_size,
                  SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (descriptor >= 0) {
      take_(descriptor, ends);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) {
      // A real failure, such as running out of descriptors, leaves the connection queued and the
      // listener readable, so waiting again at once would spin. The errors excluded above mean
      // that this connection is gone or the call was interrupted, and go straight back to waiting.
      return retry_later();
    }
    start();
  });
}

void AcceptLoop::retry_later() {
  retry_.expires_after(kAcceptRetryDelay);
  retry_.async_wait([this](boost::system::error_code ec) {
    // A cancelled timer reports an error and does not start accepting again.
    if (!ec) start();
  });
}

}  // namespace tarnwell::api
