#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/debug_form.hpp"

namespace tarnwell::communicator {

// Why a text is not a URI: the offset of the first offending byte and what was wrong there.
struct UriError {
  std::size_t position = 0;
  std::string reason;

  friend bool operator==(const UriError&, const UriError&) = default;
};

// `UriError { position: 8, reason: "..." }`.
void debug_fmt(debug_form::Formatter& f, const UriError& e);

// An absolute URI as RFC 3986 writes it (`scheme:[//authority]path[?query][#fragment]`), parsed
// strictly: every byte must be one the grammar allows there, percent signs must start a
// two-digit escape, and nothing is normalised or decoded. Immutable once parsed.
class Uri {
 public:
  // Parses `text`; fails on the first byte the grammar does not allow, an IPv6 literal that is
  // not an IPv6 address, an `IPvFuture` literal, or a port above 65535.
  static std::expected<Uri, UriError> parse(std::string_view text);

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  // True when the URI has an authority (`//...`), even an empty one.
  bool has_authority() const { return has_authority_; }
  // The host as written; an IPv6 literal without its brackets. Empty without an authority.
  const std::string& host() const { return host_; }
  // True when the host was an IPv6 literal in brackets.
  bool host_is_ipv6() const { return host_is_ipv6_; }
  // The port when one was written with at least one digit.
  std::optional<std::uint16_t> port() const { return port_; }
  const std::string& path() const { return path_; }

 private:
  Uri() = default;
  std::string text_;
  std::string scheme_;
  bool has_authority_ = false;
  std::string host_;
  bool host_is_ipv6_ = false;
  std::optional<std::uint16_t> port_;
  std::string path_;
};

}  // namespace tarnwell::communicator
