#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_exchange.hpp"

namespace tarnwell::testing {

// A plain HTTP/1.1 client on one kept-alive connection to 127.0.0.1: sends one request at a time,
// byte for byte, and reads its reply by Content-Length. Opens a new connection when the server
// closed the last one, or said it would. Not thread-safe; one per client thread.
class KeepAliveClient {
 public:
  explicit KeepAliveClient(std::uint16_t port) : port_(port) {}
  KeepAliveClient(const KeepAliveClient&) = delete;
  KeepAliveClient& operator=(const KeepAliveClient&) = delete;
  ~KeepAliveClient();

  // GET `target` (sent as it stands) with Host 127.0.0.1:PORT, as a browser names the server.
  // Nothing when no reply could be read, also after a retry on a fresh connection.
  std::optional<HttpReply> get(std::string_view target);

  // POST `body` as `content_type` to `target`, with Host 127.0.0.1:PORT; retried like `get`.
  std::optional<HttpReply> post(std::string_view target, std::string_view body,
                                std::string_view content_type = "application/json");

  // Sends `request` as it stands and reads one reply. A kept connection that fails before any
  // byte of the reply came (the server had closed it) is given up, and the request sent once
  // more on a new one. Nothing when no reply came (the server closed the connection, or said
  // nothing for 10 s).
  std::optional<HttpReply> request(std::string_view request);

  // The Host header value it sends.
  std::string host() const;

  // How many connections it opened so far.
  std::uint64_t connections() const { return connections_; }

 private:
  bool connect();
  void disconnect();
  std::optional<HttpReply> exchange(std::string_view request, bool& may_retry);

  std::uint16_t port_;
  int fd_ = -1;
  std::string buffer_;
  std::uint64_t connections_ = 0;
};

}  // namespace tarnwell::testing
