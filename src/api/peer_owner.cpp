#include "api/peer_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "api/sock_diag.hpp"
#include "base/file.hpp"

namespace tarnwell::api {
namespace {

std::error_code last_os_error() { return std::error_code(errno, std::system_category()); }

std::error_code not_found() { return std::make_error_code(std::errc::no_such_file_or_directory); }

// Asks the kernel over the netlink socket `netlink` who owns the peer's end of `connection`.
// Only an answer to this question (by its sequence number and the address pair it names) counts.
std::expected<uid_t, std::error_code> ask_sock_diag(int netlink, std::uint32_t sequence,
                                                    const AddressPair& connection) {
  // The peer's socket: its source is our peer, its destination us.
  DiagRequest message = tcp_diag_request(AF_INET, ~0U, sequence);
  message.request.id.idiag_sport = connection.peer.sin_port;
  message.request.id.idiag_dport = connection.local.sin_port;
  message.request.id.idiag_src[0] = connection.peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = connection.local.sin_addr.s_addr;
  if (auto sent = send_diag_request(netlink, message); !sent) return std::unexpected(sent.error());

  // The kernel answers while sending, so the reply is there already; never wait for one.
  alignas(nlmsghdr) char reply[1024];
  const nlmsghdr* header = nullptr;
  do {
    const ssize_t size = ::recv(netlink, reply, sizeof reply, MSG_DONTWAIT);
    if (size < 0) return std::unexpected(last_os_error());
    header = reinterpret_cast<const nlmsghdr*>(reply);
    if (!NLMSG_OK(header, static_cast<unsigned>(size))) {
      return std::unexpected(std::make_error_code(std::errc::bad_message));
    }
  } while (header->nlmsg_seq != sequence);  // a late answer to an earlier question
  if (header->nlmsg_type == NLMSG_ERROR) {
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
    return std::unexpected(std::error_code(-error->error, std::system_category()));
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::unexpected(std::make_error_code(std::errc::bad_message));
  }
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  if (found->id.idiag_sport != message.request.id.idiag_sport ||
      found->id.idiag_dport != message.request.id.idiag_dport ||
      found->id.idiag_src[0] != message.request.id.idiag_src[0] ||
      found->id.idiag_dst[0] != message.request.id.idiag_dst[0]) {
    return std::unexpected(std::make_error_code(std::errc::bad_message));
  }
  return found->idiag_uid;
}

}  // namespace

std::expected<AddressPair, std::error_code> address_pair(int socket) {
  AddressPair pair;
  socklen_t local_size = sizeof pair.local;
  socklen_t peer_size = sizeof pair.peer;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&pair.local), &local_size) != 0 ||
      ::getpeername(socket, reinterpret_cast<sockaddr*>(&pair.peer), &peer_size) != 0) {
    return std::unexpected(last_os_error());
  }
  if (pair.local.sin_family != AF_INET || pair.peer.sin_family != AF_INET) {
    return std::unexpected(std::make_error_code(std::errc::address_family_not_supported));
  }
  return pair;
}

std::expected<uid_t, std::error_code> peer_owner_by_sock_diag(const AddressPair& connection) {
  // Kept for the thread's next lookups: opening a netlink socket costs more than a lookup.
  thread_local filesystem::File netlink;
  thread_local std::uint32_t last_sequence = 0;
  if (!netlink.is_open()) {
    netlink = filesystem::File(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink.is_open()) return std::unexpected(last_os_error());
  }
  auto answer = ask_sock_diag(netlink.fd(), ++last_sequence, connection);
  // After a failure the socket may hold an answer that came late; a new one starts clean.
  if (!answer && answer.error() != std::errc::no_such_file_or_directory) {
    netlink = filesystem::File();
  }
  return answer;
}

std::expected<uid_t, std::error_code> peer_owner_by_proc_net_tcp(const AddressPair& connection) {
  std::ifstream table("/proc/net/tcp");
  if (!table) return std::unexpected(last_os_error());
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt   uid ...":
    // addresses as the 32 bits in memory, ports in host order, both in hexadecimal.
    unsigned local_address = 0, local_port = 0, remote_address = 0, remote_port = 0;
    unsigned uid = 0;
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %u",
                    &local_address, &local_port, &remote_address, &remote_port, &uid) != 5) {
      continue;
    }
    if (local_address == connection.peer.sin_addr.s_addr &&
        local_port == ntohs(connection.peer.sin_port) &&
        remote_address == connection.local.sin_addr.s_addr &&
        remote_port == ntohs(connection.local.sin_port)) {
      return static_cast<uid_t>(uid);
    }
  }
  return std::unexpected(not_found());
}

std::expected<uid_t, std::error_code> peer_owner(const AddressPair& connection) {
  auto owner = peer_owner_by_sock_diag(connection);
  if (owner.has_value() || owner.error() == std::errc::no_such_file_or_directory) return owner;
  return peer_owner_by_proc_net_tcp(connection);
}

bool is_own_users_peer(const AddressPair& connection) {
  const auto owner = peer_owner(connection);
  return owner.has_value() && (*owner == ::geteuid() || *owner == 0);
}

}  // namespace tarnwell::api
