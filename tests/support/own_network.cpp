/*
 * Gives the process a network of its own by leaving the shared namespace and raising the new one's
 * loopback interface, which starts out down.
 */
#include "support/own_network.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwell::testing {

std::expected<void, std::string> enter_own_network() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return std::unexpected("no network namespace of its own: " + std::string(std::strerror(errno)));
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("no socket: " + std::string(std::strerror(errno)));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  // Adds to the flags just read, so that the others keep their values.
  request.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  // Saved because close may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (!up)
    return std::unexpected("cannot bring up the loopback interface: " +
                           std::string(std::strerror(error)));
  return {};
}

}  // namespace tarnwell::testing
