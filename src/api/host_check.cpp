/*
 * Decides whether a Host value names the loopback interface by splitting off an optional port and
 * comparing the rest with three fixed names; the stricter check first requires and removes one
 * exact port.
 */
#include "api/host_check.hpp"

#include <algorithm>
#include <string>

#include "base/ascii.hpp"

namespace tarnwell::api {
namespace {

bool is_port(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  std::string_view name = host;
  // The port follows the last ":" outside the brackets of an IPv6 address.
  const std::size_t colon = host.rfind(':');
  // In "[::1]" the last colon comes before the "]", so the name stays whole; "[::1]:80" splits at
  // the colon after it.
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    if (!is_port(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  return text::ascii_equals_ignoring_case(name, "localhost") || name == "127.0.0.1" ||
         name == "[::1]";
}

bool names_own_address(std::string_view host, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return host.ends_with(suffix) && host.size() > suffix.size() &&
         is_loopback_host(host.substr(0, host.size() - suffix.size()));
}

}  // namespace tarnwell::api
