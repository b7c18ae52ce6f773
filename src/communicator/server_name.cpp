/*
 * Decides whether a text can serve as a TLS server name, and brings IPv6 hosts to one spelling.
 * Both public functions rule out NUL bytes before `inet_pton`, which would stop reading at one.
 * The validity check accepts no brackets, so a bracketed address has to pass through
 * `tls_server_name` first.
 */
#include "communicator/server_name.hpp"

#include <arpa/inet.h>
#include <string>

namespace tarnwell::communicator {
namespace {

bool is_ip_address(std::string_view hostname) {
  const std::string text(hostname);
  in_addr v4{};
  in6_addr v6{};
  return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_dns_name(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  std::size_t start = 0;
  // The `<=` allows a last round at the very end: "a.." loses one dot above, and the empty label
  // after the other is then refused. "a.b" is read from 0 and 2, and ends at 4.
  while (start <= name.size()) {
    const std::size_t dot = std::min(name.find('.', start), name.size());
    const std::string_view label = name.substr(start, dot - start);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      if (!is_label_char(c)) return false;
    }
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::string tls_server_name(std::string_view hostname) {
  std::string_view address = hostname;
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  const std::string text(address);
  in6_addr v6{};
  char canonical[INET6_ADDRSTRLEN] = {};
  if (text.find('\0') != std::string::npos || ::inet_pton(AF_INET6, text.c_str(), &v6) != 1 ||
      ::inet_ntop(AF_INET6, &v6, canonical, sizeof canonical) == nullptr) {
    // Returns the original, brackets included, not the stripped `address`.
    return std::string(hostname);
  }
  return canonical;
}

bool is_valid_server_name(std::string_view hostname) {
  if (hostname.find('\0') != std::string_view::npos) return false;
  return is_ip_address(hostname) || is_dns_name(hostname);
}

}  // namespace tarnwell::communicator
