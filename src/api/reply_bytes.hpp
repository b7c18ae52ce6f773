#pragma once

#include <string>

#include "api/reply.hpp"

namespace tarnwell::api {

// Replaces `out` by `reply` as HTTP/1.x sends it: the status line for `version` (10 or 11) with
// the standard reason phrase, Content-Type and Cache-Control (when the reply has them), the
// Connection header that asks for what `close_after` says where the version's default differs,
// Content-Length, a blank line and the body. Byte for byte what the HTTP library writes for the
// same response; keeps `out`'s capacity, so a reused buffer costs no allocation.
void write_reply_bytes(const Reply& reply, unsigned version, bool close_after, std::string& out);

}  // namespace tarnwell::api
