/*
 * Fills in `Reply` for JSON, plain text and bodiless answers, setting no Cache-Control in any of
 * them.
 */
#include "api/reply.hpp"

namespace tarnwell::api {

Reply json_reply(const json::Json& value) {
  return Reply{200, "application/json", json::dump(value)};
}

Reply text_reply(int status, std::string body) {
  return Reply{status, "text/plain; charset=utf-8", std::move(body)};
}

Reply empty_reply(int status) { return Reply{status, "", ""}; }

}  // namespace tarnwell::api
