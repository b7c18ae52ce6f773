/*
 * Finds who holds a TCP port on loopback in two steps: the kernel's socket diagnostics give the
 * owner's uid and the socket's inode, then a walk through /proc looks for a process that has that
 * inode open. `find_port_holder` dumps the IPv4 listeners and then the IPv6 ones over one netlink
 * socket into one list, so an IPv4 listener comes first when there is one. Failing diagnostics end
 * the search with an error, whereas a process that cannot be found only leaves `pid` unset, which
 * `describe` words differently.
 */
#include "api/port_holder.hpp"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "api/sock_diag.hpp"
#include "base/file.hpp"
#include "base/user_account.hpp"

namespace tarnwell::api {
namespace {

std::error_code last_os_error() { return std::error_code(errno, std::system_category()); }

// The inode joins the two steps: the diagnostics report it, and /proc shows the same number in the
// link text "socket:[inode]".
struct Listener {
  uid_t uid;
  ino_t inode;
};

// Whether a listening socket bound to this address takes connections to 127.0.0.1.
bool takes_loopback(const inet_diag_msg& socket, bool v6_only) {
  // The address words are in network byte order, so the constants are converted rather than the
  // words. IPv4 uses only the first of them.
  const __be32* address = socket.id.idiag_src;
  if (socket.idiag_family == AF_INET) {
    return address[0] == htonl(INADDR_LOOPBACK) || address[0] == htonl(INADDR_ANY);
  }
  // With IPV6_V6ONLY set, not even :: takes IPv4 connections. Both forms accepted below begin with
  // 64 zero bits.
  if (v6_only || address[0] != 0 || address[1] != 0) return false;
  if (address[2] == 0) return address[3] == 0;  // ::
  return address[2] == htonl(0xFFFF) &&         // ::ffff:127.0.0.1 and ::ffff:0.0.0.0
         (address[3] == htonl(INADDR_LOOPBACK) || address[3] == htonl(INADDR_ANY));
}

// Walks the attributes that follow the fixed part of the message. Without the attribute the answer
// is false, so a listener on :: is then reported rather than missed.
bool is_v6_only(const nlmsghdr* header) {
  const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  // Signed on purpose: RTA_NEXT subtracts aligned sizes and can take the length below zero, which
  // RTA_OK then rejects.
  auto length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
  for (auto* attribute = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1) {
      return *static_cast<const unsigned char*>(RTA_DATA(attribute)) != 0;
    }
  }
  return false;
}

// The listening TCP sockets of `family` on `port` that take connections to 127.0.0.1.
std::expected<void, std::error_code> add_listeners(int netlink, std::uint8_t family,
                                                   std::uint16_t port,
                                                   std::vector<Listener>& found) {
  // The second argument has one bit per TCP state, so this asks for listening sockets only. The
  // family doubles as the sequence number: it differs between the two dumps that share the socket,
  // so neither takes the other's messages for its own.
  DiagRequest message = tcp_diag_request(family, 1U << TCP_LISTEN, family, NLM_F_DUMP);
  message.request.id.idiag_sport = htons(port);
  if (auto sent = send_diag_request(netlink, message); !sent) return std::unexpected(sent.error());
  alignas(nlmsghdr) char reply[32768];
  // A dump may arrive in several datagrams of several messages each, so reading goes on until
  // NLMSG_DONE or an error.
  for (;;) {
    const ssize_t size = ::recv(netlink, reply, sizeof reply, 0);
    if (size < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    auto remaining = static_cast<unsigned>(size);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_seq != message.header.nlmsg_seq) continue;
      if (header->nlmsg_type == NLMSG_DONE) return {};
      if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        // The kernel sends the error number negated: -2 becomes 2, ENOENT, the value
        // `find_port_holder` accepts for IPv6.
        return std::unexpected(std::error_code(-error->error, std::system_category()));
      }
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        continue;
      }
      const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      // Older kernels do not filter a dump by port.
      if (ntohs(socket->id.idiag_sport) == port && takes_loopback(*socket, is_v6_only(header))) {
        found.push_back({socket->idiag_uid, static_cast<ino_t>(socket->idiag_inode)});
      }
    }
    if (size == 0) return {};
  }
}

// The process that has the socket `inode` open, among those whose open files this user may see.
std::optional<pid_t> process_with_socket(ino_t inode) {
  const std::string wanted = fmt::format("socket:[{}]", inode);
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return std::nullopt;
  std::optional<pid_t> owner;
  while (const dirent* process = ::readdir(processes)) {
    char* end = nullptr;
    const long pid = std::strtol(process->d_name, &end, 10);
    // /proc also lists names such as "self", where strtol stops before the end of the text; "4242"
    // is consumed whole and passes.
    if (*end != '\0' || pid <= 0) continue;
    const std::string fds = fmt::format("/proc/{}/fd", pid);
    DIR* files = ::opendir(fds.c_str());
    // The process may belong to another user or have ended since it was listed; the others are
    // still worth a look.
    if (files == nullptr) continue;
    while (const dirent* file = ::readdir(files)) {
      char target[64];
      const std::string link = fds + "/" + file->d_name;
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
      // readlink does not terminate its result, so the length bounds the comparison. For "." and
      // ".." it fails, and they are passed over.
      if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == wanted) {
        owner = static_cast<pid_t>(pid);
        break;
      }
    }
    ::closedir(files);
    if (owner) break;
  }
  ::closedir(processes);
  return owner;
}

// The name is empty when the process has ended in the meantime, as there is then no line to read.
std::string command_name(pid_t pid) {
  std::ifstream comm(fmt::format("/proc/{}/comm", pid));
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::expected<std::optional<PortHolder>, std::error_code> find_port_holder(std::uint16_t port) {
  filesystem::File netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!netlink.is_open()) return std::unexpected(last_os_error());
  // The kernel answers at once; the bound only keeps a broken kernel from stalling start-up.
  const timeval patience{2, 0};
  ::setsockopt(netlink.fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::vector<Listener> listeners;
  for (const std::uint8_t family : {AF_INET, AF_INET6}) {
    if (auto added = add_listeners(netlink.fd(), family, port, listeners); !added) {
      // A kernel without IPv6 has no IPv6 listeners to report.
      if (family == AF_INET6 && added.error() == std::errc::no_such_file_or_directory) break;
      return std::unexpected(added.error());
    }
  }
  if (listeners.empty()) return std::nullopt;
  // Sockets that share the port (SO_REUSEPORT) belong to one user; any of them names it.
  const Listener& chosen = listeners.front();
  // The uid comes from the socket itself, so the user is known even when the process is not.
  PortHolder holder{chosen.uid, account::user_name(chosen.uid).value_or(std::to_string(chosen.uid)),
                    process_with_socket(chosen.inode), ""};
  if (holder.pid) holder.program = command_name(*holder.pid);
  return holder;
}

std::string describe(const PortHolder& holder) {
  if (!holder.pid)
    return fmt::format("a process of user {} that this user cannot see", holder.user);
  return fmt::format("process {} ({}) of user {}", *holder.pid, holder.program, holder.user);
}

void debug_fmt(debug_form::Formatter& f, const PortHolder& holder) {
  debug_form::RecordBuilder(f, "PortHolder")
      .field("uid", holder.uid)
      .field("user", holder.user)
      .field("pid", holder.pid)
      .field("program", holder.program)
      .finish();
}

}  // namespace tarnwell::api
