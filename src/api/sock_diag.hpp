#pragma once

#include <linux/inet_diag.h>
#include <linux/netlink.h>

#include <cstdint>
#include <expected>
#include <system_error>

// Questions to the kernel's socket diagnostics (NETLINK_SOCK_DIAG) about TCP sockets.
namespace tarnwell::api {

// One question, as sent.
struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

// A question about the TCP sockets of `family` in the states of the bit set `states`, numbered
// `sequence`, with `flags` beside NLM_F_REQUEST (NLM_F_DUMP for all that match); the caller fills
// in the addresses and ports.
DiagRequest tcp_diag_request(std::uint8_t family, std::uint32_t states, std::uint32_t sequence,
                             std::uint16_t flags = 0);

// Sends `request` to the kernel over the netlink socket `netlink`.
std::expected<void, std::error_code> send_diag_request(int netlink, const DiagRequest& request);

}  // namespace tarnwell::api
