#include "support/other_user.hpp"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwell::testing {
namespace {

constexpr int kCouldNotConnect = 3;

[[noreturn]] void run_child(std::uint16_t port, std::string_view request, int out) {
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
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    if (::write(out, buffer, static_cast<std::size_t>(got)) != got) break;
  }
  ::_exit(0);
}

}  // namespace

std::optional<std::string> exchange_as_nobody(std::uint16_t port, std::string_view request) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    run_child(port, request, pipe_ends[1]);
  }
  ::close(pipe_ends[1]);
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
