#pragma once

#include <cstddef>

// What one request may make the controller API hold or read. The adapters' requests are a GET
// line and a few headers; anything much larger is refused rather than kept.
namespace tarnwell::api {

// The request line and the header fields together.
inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;

// Bytes read but not yet parsed: this bounds a chunk-size line with its extensions and the
// trailer section, which the parser can only take once they are complete.
inline constexpr std::size_t kMaxBufferedBytes = 16 * 1024;

// The body of a request with a method other than GET and HEAD, which take none.
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024;

// A whole request as sent, empty lines before it and the chunked framing included.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;

}  // namespace tarnwell::api
