#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "commands/answer.hpp"
#include "commands/state.hpp"
#include "gateway/command.hpp"

namespace tarnwell::gateway {

// Carries the page's command calls to the back end. Each matched call runs as its own task on
// the gateway's worker pool; calls overlap and answer in the order they finish. Keeps nothing
// between calls. Every call is answered exactly once: a command that throws answers
// "command {} failed: internal error", one that drops its answer "command {} failed: no answer",
// and neither disturbs other calls.
class Gateway {
 public:
  // Serves the product's command table with `threads` workers (0: the hardware's count, at
  // least 4). Keeps `state` for its whole life and hands it to every command.
  explicit Gateway(commands::State state, std::size_t threads = 0);
  // Serves `table` instead.
  Gateway(commands::State state, std::vector<Command> table, std::size_t threads = 0);
  // Waits for the tasks already started. Commands answering later through a shared responder
  // may still answer after this.
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Matches `command` exactly (case-sensitive, untrimmed). Unknown: answers
  // "command {} not found" at once, logging nothing. Known: starts the call's task and returns
  // without waiting. The task decodes the arguments in the table's order (unknown keys ignored,
  // a non-object `args` has no keys) and answers the first failure as "invalid args `{key}` for
  // command `{command}`: {reason}" without running the command. Callable from any thread;
  // `respond` may be called on a worker thread.
  void invoke(std::string_view command, json::Json args, commands::Responder respond);

 private:
  struct Pool;
  const Command* find(std::string_view command) const;

  commands::State state_;
  std::vector<Command> table_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace tarnwell::gateway
