#pragma once

#include <boost/beast/http/message.hpp>

namespace tarnwell::api {

// True when the request's Transfer-Encoding leaves no doubt where its body ends, as RFC 9112
// (6.1, 6.3) asks of a server: either there is none, or the request is HTTP/1.1 or later and
// has one Transfer-Encoding field whose only coding is "chunked" (in any letter case). Any other
// coding, chunked last or not, is refused: the API decodes none, and a server that reads on
// after a body it cannot delimit lets one request hide another. Content-Length is the parser's.
bool has_valid_framing(const boost::beast::http::request_header<>& request);

}  // namespace tarnwell::api
