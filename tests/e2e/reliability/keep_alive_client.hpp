#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::reliability {

// One reply: its status and body.
struct Reply {
  int status = 0;
  std::string body;
};

// A plain HTTP/1.1 client on one kept-alive connection to 127.0.0.1: sends one request at a time,
// byte for byte, and reads its reply by Content-Length. Opens a new connection when the server
// closed the last one, or said it would. Not thread-safe; one per client thread.
class KeepAliveClient {
 public:
  explicit KeepAliveClient(std::uint16_t port) : port_(port) {}
  KeepAliveClient(const KeepAliveClient&) = delete;
  KeepAliveClient& operator=(const KeepAliveClient&) = delete;
  ~KeepAliveClient();

  // GET `target` (sent as it stands) with Host 127.0.0.1. Nothing when no reply could be read,
  // also after a retry on a fresh connection.
  std::optional<Reply> get(std::string_view target);

  // Sends `request` as it stands and reads one reply; retried like `get`. Nothing when no reply
  // came (the server closed the connection, or said nothing for 10 s).
  std::optional<Reply> request(std::string_view request);

  // How many connections it opened so far.
  std::uint64_t connections() const { return connections_; }

 private:
  bool connect();
  void disconnect();
  std::optional<Reply> exchange(std::string_view request, bool& may_retry);

  std::uint16_t port_;
  int fd_ = -1;
  std::string buffer_;
  std::uint64_t connections_ = 0;
};

}  // namespace tarnwell::reliability
