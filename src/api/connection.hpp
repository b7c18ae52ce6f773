#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "api/http_server.hpp"
#include "api/site.hpp"

namespace tarnwell::api {

// Seconds a connection may wait for the next request and take to send all of it, or take to
// receive a reply.
inline constexpr int kTimeoutSeconds = 5;

// How often a worker looks for connections past their time; a late one is closed this much later
// at most.
inline constexpr auto kSweepInterval = std::chrono::milliseconds(250);

class Connection;

// The connections that one worker serves, at most `capacity` at a time. Used only on the
// worker's thread (but see `close_all`); must outlive every handler of its connections, and
// `loop` must outlive it.
class Connections {
 public:
  Connections(std::size_t capacity, const ServerRules& rules, boost::asio::io_context& loop);
  // Closes every connection still open (see `close_all`).
  ~Connections() { close_all(); }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Serves HTTP/1.1 requests on `socket`, one after another (keep-alive and pipelining), until
  // the client closes, asks to close, times out, or sends a request that is refused (400 or 413,
  // then closed, the rest of the request read and dropped for 2 s at most): one that cannot be
  // parsed or is framed other than RFC 9112 allows, one larger than the rules' limits, a GET or
  // HEAD with a body, or one for a foreign host (refused before its body is read). Empty lines
  // before a request line are skipped. The others go to `site` once their body has been read. When
  // `capacity` connections are open already, first closes the one that has gone longest without a
  // request answered (or since it was accepted). Must be called on the thread that runs `loop`,
  // which then runs the whole connection; `site` must outlive it.
  void serve(boost::asio::ip::tcp::socket socket, Site& site);

  // The connections open now.
  std::size_t size() const { return open_.size(); }

  // The same, for other threads: a moment old at most.
  std::size_t load() const { return load_.load(std::memory_order_relaxed); }

  // Closes every connection, also those waiting for a site's later reply, and drops replies
  // given later from now on. For the end of the server, once `loop` no longer runs (then from
  // any thread), before the loop is destroyed.
  void close_all();

 private:
  friend class Connection;

  // Where replies given later reach the worker's loop; none once the worker ends.
  struct LaterReplies {
    std::mutex lock;
    boost::asio::io_context* loop = nullptr;
  };

  // Closes, in `kSweepInterval`, the connections whose deadline has passed, and goes on so while
  // any is open. One deadline per connection and one timer per worker, instead of a timer set
  // twice per request.
  void sweep_later(const boost::asio::any_io_executor& executor);

  std::size_t capacity_;
  const ServerRules& rules_;
  std::shared_ptr<LaterReplies> later_;
  std::list<Connection*> open_;       // the idlest first
  std::atomic<std::size_t> load_{0};  // open_'s size
  bool sweeping_ = false;
};

}  // namespace tarnwell::api
