#pragma once

#include <atomic>
#include <string>

#include "commands/answer.hpp"

namespace tarnwell::gateway {

// Log target of the gateway's own lines.
inline constexpr const char* kLogTarget = "tarnwell::gateway";

// The answer channel of one call, used at most once. Move-only; a Reply destroyed without having
// answered answers "command {} failed: no answer" itself, so the page's promise always settles.
// Safe to answer from any thread.
class Reply {
 public:
  // `command` names the call in that fallback answer; an empty `respond` makes a Reply that
  // answers nobody.
  Reply(std::string command, commands::Responder respond);
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&&) = delete;
  ~Reply();

  // Hands `answer` to the responder if nothing was answered yet; later calls do nothing. A
  // responder that throws is logged, never propagated.
  void operator()(commands::Answer answer) noexcept;

  // A copyable responder over this Reply, for commands that answer later from any thread. Its
  // first call answers; when the last copy goes unanswered the fallback answer is sent.
  commands::Responder share() &&;

  bool answered() const { return answered_.load(std::memory_order_acquire); }

 private:
  std::string command_;
  commands::Responder respond_;
  std::atomic<bool> answered_;
};

}  // namespace tarnwell::gateway
