#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "controller/state/state.hpp"

namespace tarnwell::controller::server::connection {

// Seconds a connection may wait for the next request, or take to send one or to take a reply.
inline constexpr int kTimeoutSeconds = 5;

// Serves HTTP/1.1 requests on `socket`, one after another (keep-alive and pipelining), until the
// client closes, asks to close, times out, sends a request that cannot be parsed (400, then
// closed) or names a foreign host (400, then closed). Requests whose Host header is present and
// not a loopback name are refused before any routing; the others get `answer_get` for GET and
// 404 for every other method, after their body has been read. Must be called on the thread that
// runs the socket's executor, which then runs the whole connection; `state` must outlive it.
void serve(boost::asio::ip::tcp::socket socket, const state::State& state);

}  // namespace tarnwell::controller::server::connection
