#pragma once

#include <chrono>
#include <cstddef>
#include <list>

#include <boost/asio/ip/tcp.hpp>

#include "api/state.hpp"

namespace tarnwell::api {

// Seconds a connection may wait for the next request and take to send all of it, or take to
// receive a reply.
inline constexpr int kTimeoutSeconds = 5;

// How often a worker looks for connections past their time; a late one is closed this much later
// at most.
inline constexpr auto kSweepInterval = std::chrono::milliseconds(250);

class Connection;

// The connections that one worker serves, at most `capacity` at a time. Used only on the
// worker's thread; must outlive every handler of its connections (so the io_context).
class Connections {
 public:
  explicit Connections(std::size_t capacity) : capacity_(capacity) {}
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Serves HTTP/1.1 requests on `socket`, one after another (keep-alive and pipelining), until
  // the client closes, asks to close, times out, or sends a request that is refused (400 or 413,
  // then closed): one that cannot be parsed or is framed other than RFC 9112 allows, one larger
  // than the request limits, a GET or HEAD with a body, or one that names a foreign host. Empty
  // lines before a request line are skipped. Requests whose Host header is present and not a
  // loopback name are refused before any routing; the others get `answer_get` for GET and 404
  // for every other method, after their body has been read. When `capacity` connections are
  // open already, first closes the one that has gone longest without a request answered (or
  // since it was accepted). Must be called on the thread that runs the socket's executor, which
  // then runs the whole connection; `state` must outlive it.
  void serve(boost::asio::ip::tcp::socket socket, const State& state);

  // The connections open now.
  std::size_t size() const { return open_.size(); }

 private:
  friend class Connection;

  // Closes, in `kSweepInterval`, the connections whose deadline has passed, and goes on so while
  // any is open. One deadline per connection and one timer per worker, instead of a timer set
  // twice per request.
  void sweep_later(const boost::asio::any_io_executor& executor);

  std::size_t capacity_;
  std::list<Connection*> open_;  // the idlest first
  bool sweeping_ = false;
};

}  // namespace tarnwell::api
