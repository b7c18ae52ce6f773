#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "api/state.hpp"

namespace tarnwell::api {

// Seconds a connection may wait for the next request, or take to send one or to take a reply.
inline constexpr int kTimeoutSeconds = 5;

// Serves HTTP/1.1 requests on `socket`, one after another (keep-alive and pipelining), until the
// client closes, asks to close, times out, sends a request that cannot be parsed (400, then
// closed) or names a foreign host (400, then closed). Requests whose Host header is present and
// not a loopback name are refused before any routing; the others get `answer_get` for GET and
// 404 for every other method, after their body has been read. Must be called on the thread that
// runs the socket's executor, which then runs the whole connection; `state` must outlive it.
void serve_connection(boost::asio::ip::tcp::socket socket, const State& state);

}  // namespace tarnwell::api
