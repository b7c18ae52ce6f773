#pragma once

#include <cstddef>

namespace tarnwell::api {

// What one request may make a server hold or read; anything larger is refused rather than kept.
// The defaults are the controller API's: the adapters' requests are a GET line and a few headers.
struct RequestLimits {
  // The request line and the header fields together.
  std::size_t header_bytes = 8 * 1024;
  // Bytes read but not yet parsed: this bounds a chunk-size line with its extensions and the
  // trailer section, which the parser can only take once they are complete. At least
  // `header_bytes`, as the header block is parsed whole.
  std::size_t buffered_bytes = 16 * 1024;
  // The body of a request with a method other than GET and HEAD, which take none.
  std::size_t body_bytes = 16 * 1024;
  // A whole request as sent, empty lines before it and the chunked framing included.
  std::size_t request_bytes = 64 * 1024;
};

}  // namespace tarnwell::api
