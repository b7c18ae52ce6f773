#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <expected>
#include <system_error>

// Who is at the other end of a loopback connection. The API listens on 127.0.0.1, which every
// user of the machine shares; only the user's own programs (and root's) may use it.
namespace tarnwell::api {

// Both ends of an IPv4 TCP connection, as this side sees them.
struct AddressPair {
  sockaddr_in local{};
  sockaddr_in peer{};
};

// The ends of the connected IPv4 socket `socket`; the operating system's error otherwise.
std::expected<AddressPair, std::error_code> address_pair(int socket);

// The user owning the socket at the other end of `connection`, a connection within this machine,
// from the kernel's socket diagnostics (NETLINK_SOCK_DIAG) asked for exactly that address pair.
// `no_such_file_or_directory` when no such socket exists (the peer has gone), else the system's
// error (for example when the kernel has no socket diagnostics). Keeps one netlink socket per
// calling thread open for the next lookups (a new one after a failure).
std::expected<uid_t, std::error_code> peer_owner_by_sock_diag(const AddressPair& connection);

// The same, read from /proc/net/tcp: slower, for kernels without socket diagnostics.
std::expected<uid_t, std::error_code> peer_owner_by_proc_net_tcp(const AddressPair& connection);

// The socket diagnostics' answer, or /proc/net/tcp's when they are not available.
std::expected<uid_t, std::error_code> peer_owner(const AddressPair& connection);

// True when the other end of `connection` belongs to this process's (effective) user or to root;
// false for any other user and when its owner cannot be found.
bool is_own_users_peer(const AddressPair& connection);

}  // namespace tarnwell::api
