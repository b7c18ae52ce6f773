/*
 * Builds and sends one question to the kernel's socket diagnostics. The two steps are separate so
 * that a caller can fill in addresses and ports between them; reading the answer is left to the
 * caller.
 */
#include "api/sock_diag.hpp"

#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace tarnwell::api {

DiagRequest tcp_diag_request(std::uint8_t family, std::uint32_t states, std::uint32_t sequence,
                             std::uint16_t flags) {
  DiagRequest message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | flags;
  message.header.nlmsg_seq = sequence;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = states;
  // With both cookie halves set to this value the kernel skips its cookie comparison; zeros would
  // be taken for a real cookie.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return message;
}

std::expected<void, std::error_code> send_diag_request(int netlink, const DiagRequest& request) {
  // The zeroed `nl_pid` is what addresses the kernel.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return {};
}

}  // namespace tarnwell::api
