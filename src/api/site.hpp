#pragma once

#include <functional>
#include <optional>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "api/reply.hpp"

namespace tarnwell::api {

// One request as a server hands it to its site: header and body read whole.
using Request = boost::beast::http::request<boost::beast::http::string_body>;

// Sends a reply given after `Site::answer` returned: callable once, from any thread. Does nothing
// when the connection or its server has gone meanwhile.
using LaterReply = std::function<void(Reply)>;

// Lets a site answer a request later, for work that must not hold the server's thread.
class Deferral {
 public:
  // The way to the request's connection; at most once per request. The connection reads nothing
  // more and is not timed out until the reply has been sent through it.
  virtual LaterReply later() = 0;

 protected:
  ~Deferral() = default;
};

// What a server serves: the answers to requests that passed its checks (framing, limits, Host).
// Each of the server's threads has a site of its own, used on that thread alone.
class Site {
 public:
  virtual ~Site() = default;

  // The reply to `request`, or nothing when the site took `deferral.later()` and sends the
  // reply through it. The request lives until then.
  virtual std::optional<Reply> answer(const Request& request, Deferral& deferral) = 0;
};

}  // namespace tarnwell::api
