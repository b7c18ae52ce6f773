/*
 * Keeps one loopback connection open across requests and replaces it when it breaks. get and post
 * only format a request; request runs exchange once and, if a reused connection failed before a
 * reply byte came, once more on a new one. exchange connects when needed, sends, then alternates
 * between parsing buffer_ and receiving into it. Bytes past the end of one reply stay there for
 * the next, until disconnect empties it so that a new connection starts clean of old data.
 */
#include "support/keep_alive_client.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "support/loopback_port.hpp"

namespace tarnwell::testing {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

KeepAliveClient::~KeepAliveClient() { disconnect(); }

bool KeepAliveClient::connect() {
  fd_ = connect_to_port(port_, std::chrono::seconds(10));
  if (fd_ < 0) return false;
  // Turns off Nagle's algorithm, which can hold a small segment back until earlier data is
  // acknowledged.
  const int yes = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  ++connections_;
  return true;
}

void KeepAliveClient::disconnect() {
  if (fd_ >= 0) ::close(fd_);
  // The -1 makes the next exchange connect again, and makes a second disconnect skip the close.
  fd_ = -1;
  buffer_.clear();
}

std::string KeepAliveClient::host() const { return fmt::format("127.0.0.1:{}", port_); }

std::optional<HttpReply> KeepAliveClient::get(std::string_view target) {
  return request(fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n", target, host()));
}

std::optional<HttpReply> KeepAliveClient::post(std::string_view target, std::string_view body,
                                               std::string_view content_type) {
  return request(fmt::format(
      "POST {} HTTP/1.1\r\nHost: {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n\r\n{}", target,
      host(), content_type, body.size(), body));
}

std::optional<HttpReply> KeepAliveClient::request(std::string_view request) {
  // Only a connection kept from an earlier request earns a retry, as the server may have closed it
  // in between.
  bool may_retry = fd_ >= 0;
  if (auto reply = exchange(request, may_retry)) return reply;
  if (!may_retry) return std::nullopt;
  // The second attempt's flag is not looked at, so a request is sent at most twice.
  bool again = false;
  return exchange(request, again);
}

std::optional<HttpReply> KeepAliveClient::exchange(std::string_view request, bool& may_retry) {
  if (fd_ < 0 && !connect()) {
    may_retry = false;
    return std::nullopt;
  }
  if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    // may_retry stays as it was: a kept connection that fails here is still retried.
    disconnect();
    return std::nullopt;
  }
  HttpReply reply;
  bool close_after = false;
  // Stays npos until the head is complete, so the head is parsed once and later rounds only wait
  // for the body.
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  char chunk[8192];
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = buffer_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::string_view head(buffer_.data(), head_end);
        const std::size_t space = head.find(' ');
        if (space == std::string_view::npos) break;
        std::from_chars(head.data() + space + 1, head.data() + head.size(), reply.status);
        for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
          const std::size_t next = head.find("\r\n", at + 2);
          // On the last line next is npos; the length is then larger than what is left, and substr
          // stops at the end of the head.
          const std::string_view line = head.substr(at + 2, next - at - 2);
          // Moves on before the check below, or a line without a colon would be read for ever.
          at = next;
          const std::size_t colon = line.find(':');
          if (colon == std::string_view::npos) continue;
          const std::string_view name = line.substr(0, colon);
          const std::string_view value = trim(line.substr(colon + 1));
          std::string lower_name(name);
          for (char& c : lower_name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          reply.headers.emplace(std::move(lower_name), std::string(value));
          if (equals_ignoring_case(name, "content-length")) {
            std::from_chars(value.data(), value.data() + value.size(), body_length);
          } else if (equals_ignoring_case(name, "connection")) {
            close_after = equals_ignoring_case(value, "close");
          }
        }
      }
    }
    if (head_end != std::string::npos && buffer_.size() >= head_end + 4 + body_length) {
      reply.body = buffer_.substr(head_end + 4, body_length);
      buffer_.erase(0, head_end + 4 + body_length);
      if (close_after) disconnect();
      return reply;
    }
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    // The server has begun to answer, so sending the request again could carry it out twice.
    may_retry = false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
  disconnect();
  return std::nullopt;
}

}  // namespace tarnwell::testing
