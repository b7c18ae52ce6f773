/*
 * Plays another user of the machine, as client or as server, in forked children that drop from
 * root to nobody before they open a socket. exchange_as_nobody forks run_child, which copies the
 * server's reply into a pipe the parent reads to its end. ListenerAsNobody prepares address and
 * answer, then forks run_listener, which reports its port through a pipe and serves until the
 * destructor kills it. In both, the parent must close its own write end, or its read would not end
 * when the child dies.
 */
#include "support/other_user.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tarnwell::testing {
namespace {

constexpr int kCouldNotConnect = 3;

[[noreturn]] void run_child(std::uint16_t port, std::string_view request, int out) {
  // The user goes last: once setuid has given up root, the process may no longer change its
  // groups.
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    ::_exit(kCouldNotConnect);
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const timeval patience{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::_exit(kCouldNotConnect);
  }
  // The server may close before the request is all sent; what it sent back is still read.
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[4096];
  ssize_t got;
  // A close by the server and a read that timed out both end the loop and lead to exit status 0,
  // so a partial reply still counts.
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    if (::write(out, buffer, static_cast<std::size_t>(got)) != got) break;
  }
  ::_exit(0);
}

// Listens as nobody, tells the port through `out`, then answers connections for ever.
[[noreturn]] void run_listener(const sockaddr_storage& address, socklen_t size, bool v6_only,
                               std::string_view answer, int out) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    ::_exit(kCouldNotConnect);
  }
  const int fd = ::socket(address.ss_family, SOCK_STREAM, 0);
  const int on = 1;
  // Has to be set before bind: when off, a socket bound to "::" takes IPv4 connections too.
  if (address.ss_family == AF_INET6) {
    const int only = v6_only ? 1 : 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // A separate copy for getsockname to fill, since a requested port 0 becomes a real one only at
  // bind.
  sockaddr_storage bound = address;
  socklen_t bound_size = size;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0) {
    ::_exit(kCouldNotConnect);
  }
  const std::uint16_t port =
      ntohs(bound.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(bound).sin_port
                                       : reinterpret_cast<const sockaddr_in6&>(bound).sin6_port);
  // Sent only once the socket listens, so a parent that has read the port can connect at once. The
  // two raw bytes are in host order, which both processes share.
  if (::write(out, &port, sizeof port) != sizeof port) ::_exit(kCouldNotConnect);
  ::close(out);
  for (;;) {
    const int connection = ::accept(fd, nullptr, nullptr);
    if (connection < 0) continue;
    // The content is not looked at: each connection gets the same answer, one after the other.
    char request[4096];
    (void)!::read(connection, request, sizeof request);
    (void)!::write(connection, answer.data(), answer.size());
    ::close(connection);
  }
}

}  // namespace

ListenerAsNobody::ListenerAsNobody(std::string_view address, std::uint16_t port, bool v6_only) {
  sockaddr_storage socket_address{};
  socklen_t size = 0;
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(address);
  auto& v4 = reinterpret_cast<sockaddr_in&>(socket_address);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(socket_address);
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    size = sizeof v4;
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    size = sizeof v6;
  } else {
    // Leaves pid_ at -1 and port_ at 0, so listening() is false and the destructor has nothing to
    // do.
    return;
  }
  // Made before the fork: the child of a process with threads may only make system calls.
  static constexpr std::string_view body = R"({"application":"tarnwell","seen_tools":{}})";
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(pipe_ends[0]);
    run_listener(socket_address, size, v6_only, answer, pipe_ends[1]);
  }
  ::close(pipe_ends[1]);
  // The read blocks until the child reports its port or exits. In the second case it returns 0
  // bytes and port_ stays 0.
  std::uint16_t bound = 0;
  if (pid_ > 0 && ::read(pipe_ends[0], &bound, sizeof bound) == sizeof bound) port_ = bound;
  ::close(pipe_ends[0]);
}

ListenerAsNobody::~ListenerAsNobody() {
  // Must come before the kill: with -1, left by a failed fork or an early return, kill would
  // signal every process this one may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::optional<std::string> exchange_as_nobody(std::uint16_t port, std::string_view request) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    run_child(port, request, pipe_ends[1]);
  }
  ::close(pipe_ends[1]);
  // The pipe is drained before waitpid, because a child with a reply larger than the pipe holds
  // would block in write and not exit.
  std::string received;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) received.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return received;
}

}  // namespace tarnwell::testing
