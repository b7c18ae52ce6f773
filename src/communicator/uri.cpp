/*
 * Parses a URI from left to right: scheme, optional authority, path, query and fragment. `pos`
 * marks how far the text has been read, and `check_chars` receives each part with its offset, so
 * that error positions count from the start of the whole text. The first error ends the parse.
 * Percent escapes are checked but not decoded, and userinfo, query and fragment are checked
 * without being stored as parts of their own.
 */
#include "communicator/uri.hpp"

#include <arpa/inet.h>

#include "base/hex.hpp"

namespace tarnwell::communicator {
namespace {

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return text::hex_digit_value(c) >= 0; }
bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

std::unexpected<UriError> fail(std::size_t position, std::string reason) {
  return std::unexpected(UriError{position, std::move(reason)});
}

// Checks `part`, which starts at `offset` in the whole text: every byte is unreserved, a
// sub-delimiter, one of `extra`, or the start of a percent escape.
std::expected<void, UriError> check_chars(std::string_view part, std::size_t offset,
                                          std::string_view extra, std::string_view what) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '%') {
      // Two bytes must follow the '%'. In "a%4" it stands at 1, and 1 + 2 reaches the size 3, so
      // the escape is incomplete.
      if (i + 2 >= part.size()) {
        return fail(offset + i, "incomplete percent escape in " + std::string(what));
      }
      if (!is_hex(part[i + 1]) || !is_hex(part[i + 2])) {
        return fail(offset + i, "invalid percent escape in " + std::string(what));
      }
      // Steps over the two hex digits; the loop's own increment covers the '%'.
      i += 2;
      continue;
    }
    if (!is_unreserved(c) && !is_sub_delim(c) && extra.find(c) == std::string_view::npos) {
      return fail(offset + i, "character not allowed in " + std::string(what));
    }
  }
  return {};
}

}  // namespace

void debug_fmt(debug_form::Formatter& f, const UriError& e) {
  debug_form::RecordBuilder(f, "UriError")
      .field("position", e.position)
      .field("reason", e.reason)
      .finish();
}

std::expected<Uri, UriError> Uri::parse(std::string_view text) {
  Uri uri;
  uri.text_ = text;

  // The first colon ends the scheme whatever the text was meant to be: "localhost:8080" parses as
  // scheme "localhost" and path "8080", with no authority.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return fail(text.size(), "missing scheme");
  if (colon == 0 || !is_alpha(text[0])) return fail(0, "scheme must start with a letter");
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return fail(i, "character not allowed in scheme");
    }
  }
  uri.scheme_ = text.substr(0, colon);

  std::size_t pos = colon + 1;
  if (text.substr(pos).starts_with("//")) {
    uri.has_authority_ = true;
    pos += 2;
    // `find_first_of` gives `npos`, the largest value, when nothing is found, so `min` falls back
    // to the end of the text. The same idiom bounds the path and the query.
    const std::size_t end = std::min(text.find_first_of("/?#", pos), text.size());
    std::string_view authority = text.substr(pos, end - pos);
    std::size_t host_offset = pos;
    // Splits at the first '@'; a second one stays in the host or port and is refused there.
    if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
      if (auto ok = check_chars(authority.substr(0, at), pos, ":", "userinfo"); !ok) {
        return std::unexpected(ok.error());
      }
      authority.remove_prefix(at + 1);
      host_offset += at + 1;
    }

    std::string_view port_text;
    std::size_t port_offset = 0;
    bool has_port = false;
    // Brackets come before the search for a port, because the address itself contains colons.
    if (authority.starts_with('[')) {
      const std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return fail(host_offset, "unclosed IP literal");
      const std::string literal(authority.substr(1, close - 1));
      if (!literal.empty() && (literal[0] == 'v' || literal[0] == 'V')) {
        return fail(host_offset + 1, "IPvFuture literals are not supported");
      }
      in6_addr address{};
      if (::inet_pton(AF_INET6, literal.c_str(), &address) != 1) {
        return fail(host_offset + 1, "invalid IPv6 address");
      }
      // Stored without its brackets; `host_is_ipv6_` is what tells a caller to put them back.
      uri.host_ = literal;
      uri.host_is_ipv6_ = true;
      const std::string_view rest = authority.substr(close + 1);
      if (!rest.empty()) {
        if (rest[0] != ':') return fail(host_offset + close + 1, "expected ':' after IP literal");
        has_port = true;
        port_text = rest.substr(1);
        port_offset = host_offset + close + 2;
      }
    } else {
      const std::size_t port_colon = authority.find(':');
      const std::string_view host = authority.substr(0, port_colon);
      if (auto ok = check_chars(host, host_offset, "", "host"); !ok) {
        return std::unexpected(ok.error());
      }
      uri.host_ = host;
      if (port_colon != std::string_view::npos) {
        has_port = true;
        port_text = authority.substr(port_colon + 1);
        port_offset = host_offset + port_colon + 1;
      }
    }

    // A colon with nothing after it is accepted and leaves `port_` unset, as if no port had been
    // written.
    if (has_port && !port_text.empty()) {
      std::uint32_t port = 0;
      for (std::size_t i = 0; i < port_text.size(); ++i) {
        if (!is_digit(port_text[i])) return fail(port_offset + i, "character not allowed in port");
        port = port * 10 + static_cast<std::uint32_t>(port_text[i] - '0');
        // Tested after each digit, so the number can't overflow however long the text is: it never
        // exceeds 65535 * 10 + 9 before the test. Leading zeros are accepted, and "0080" gives 80.
        if (port > 65535) return fail(port_offset, "port out of range");
      }
      uri.port_ = static_cast<std::uint16_t>(port);
    }
    pos = end;
  }

  // After an authority the path is empty or starts with '/', since the authority ends only at '/',
  // '?', '#' or the end of the text. Without one, the path starts right after the scheme's colon.
  const std::size_t path_end = std::min(text.find_first_of("?#", pos), text.size());
  if (auto ok = check_chars(text.substr(pos, path_end - pos), pos, ":@/", "path"); !ok) {
    return std::unexpected(ok.error());
  }
  uri.path_ = text.substr(pos, path_end - pos);
  pos = path_end;

  if (pos < text.size() && text[pos] == '?') {
    // Only '#' ends the query; a further '?' belongs to it, which is why `extra` lists that
    // character.
    const std::size_t query_end = std::min(text.find('#', pos), text.size());
    if (auto ok = check_chars(text.substr(pos + 1, query_end - pos - 1), pos + 1, ":@/?", "query");
        !ok) {
      return std::unexpected(ok.error());
    }
    pos = query_end;
  }
  if (pos < text.size()) {
    // Only a '#' can stand here.
    if (auto ok = check_chars(text.substr(pos + 1), pos + 1, ":@/?", "fragment"); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return uri;
}

}  // namespace tarnwell::communicator
