#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tarnwell::testing {

// One HTTP reply as it came over the wire.
struct HttpReply {
  int status = 0;                                   // 0 when no reply could be read
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& name) const;
};

// Sends `request` byte for byte to 127.0.0.1:`port` on a new connection and reads the first
// reply (by its Content-Length), then closes.
HttpReply exchange(std::uint16_t port, const std::string& request);

// GET `target` (sent as it stands, percent escapes included) with the given Host header.
HttpReply get(std::uint16_t port, const std::string& target, const std::string& host = "127.0.0.1");

}  // namespace tarnwell::testing
