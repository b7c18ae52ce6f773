/*
 * Sends raw requests, each over a fresh loopback socket, and reads back one reply. exchange
 * collects the received bytes in one string and runs parse over the whole of it until head and
 * announced body are complete. parse fills the caller's reply only then, so a connection that ends
 * early leaves the default reply with status 0.
 */
#include "support/http_exchange.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>

#include "support/loopback_port.hpp"

namespace tarnwell::testing {
namespace {

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Parses a complete reply out of `raw`; false while more bytes are needed.
bool parse(const std::string& raw, HttpReply& reply) {
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  HttpReply parsed;
  std::size_t line_start = raw.find("\r\n");
  // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
  parsed.status = std::stoi(raw.substr(raw.find(' ') + 1, 3));
  // line_start is the CRLF before the next header line. The last header ends at head_end, which
  // stops the loop.
  while (line_start < head_end) {
    const std::size_t begin = line_start + 2;
    const std::size_t end = raw.find("\r\n", begin);
    const std::string line = raw.substr(begin, end - begin);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      parsed.headers.emplace(lower(line.substr(0, colon)), value);
    }
    line_start = end;
  }
  const auto length = parsed.headers.find("content-length");
  // Without a Content-Length the body counts as empty, so the reply is complete with its head.
  const std::size_t body_length = length == parsed.headers.end() ? 0 : std::stoul(length->second);
  // The 4 is the blank line: a head_end of 40 and a length of 10 need 54 bytes.
  if (raw.size() < head_end + 4 + body_length) return false;
  parsed.body = raw.substr(head_end + 4, body_length);
  reply = std::move(parsed);
  return true;
}

}  // namespace

std::string HttpReply::header(const std::string& name) const {
  const auto found = headers.find(lower(name));
  return found == headers.end() ? std::string() : found->second;
}

HttpReply exchange(std::uint16_t port, const std::string& request) {
  HttpReply reply;
  const int fd = connect_to_port(port, std::chrono::seconds(5));
  if (fd < 0) return reply;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    std::string raw;
    char buffer[4096];
    while (!parse(raw, reply)) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      // 0 means the server closed; a negative value is an error or the receive timeout.
      if (got <= 0) break;
      raw.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return reply;
}

HttpReply get(std::uint16_t port, const std::string& target, const std::string& host) {
  return exchange(port,
                  "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
}

}  // namespace tarnwell::testing
