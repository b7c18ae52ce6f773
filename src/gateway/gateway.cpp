/*
 * Looks a call up on the caller's thread, then decodes and runs it on a worker pool. The `Reply`
 * made at the start travels with the call into its task, so every way out, including a task
 * dropped before it runs, ends in an answer. Workers share the state and the table without a lock
 * here.
 */
#include "gateway/gateway.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "base/logger.hpp"
#include "gateway/command_table.hpp"

namespace tarnwell::gateway {

struct Gateway::Pool {
  explicit Pool(std::size_t threads) : workers(threads) {}
  boost::asio::thread_pool workers;
};

namespace {

std::size_t worker_count(std::size_t requested) {
  if (requested != 0) return requested;
  // The hardware count may be reported as 0 when unknown; the floor covers that: 0 or 2 gives 4
  // workers, 16 gives 16.
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

}  // namespace

Gateway::Gateway(commands::State state, std::size_t threads)
    : Gateway(std::move(state), command_table(), threads) {}

Gateway::Gateway(commands::State state, std::vector<Command> table, std::size_t threads)
    : state_(std::move(state)),
      table_(std::move(table)),
      pool_(std::make_unique<Pool>(worker_count(threads))) {}

// Tasks use `this`, the state and table rows, so they must end before any member is destroyed.
Gateway::~Gateway() { pool_->workers.join(); }

const Command* Gateway::find(std::string_view command) const {
  for (const Command& entry : table_) {
    if (entry.name == command) return &entry;
  }
  return nullptr;
}

void Gateway::invoke(std::string_view command, json::Json args, commands::Responder respond) {
  Reply reply(std::string(command), std::move(respond));
  const Command* entry = find(command);
  if (entry == nullptr) {
    reply(std::unexpected(fmt::format("command {} not found", command)));
    return;
  }
  boost::asio::post(pool_->workers,
                    [this, entry, args = std::move(args), reply = std::move(reply)]() mutable {
                      // Nothing may escape a worker: it would end the process.
                      try {
                        entry->run(args, state_, reply);
                      } catch (const std::exception& e) {
                        logger::error(kLogTarget, "command {} failed: {}", entry->name, e.what());
                        // If the command had already answered before it threw, this second answer
                        // is ignored.
                        reply(std::unexpected(internal_error(entry->name)));
                      } catch (...) {
                        logger::error(kLogTarget, "command {} failed", entry->name);
                        reply(std::unexpected(internal_error(entry->name)));
                      }
                    });
}

}  // namespace tarnwell::gateway
