/*
 * Guarantees one answer per call through an atomic flag: whoever flips it first owns the
 * responder, and all later attempts return at once. The destructor uses the same path for its
 * fallback.
 */
#include "gateway/reply.hpp"

#include <exception>
#include <memory>

#include <fmt/format.h>

#include "base/logger.hpp"

namespace tarnwell::gateway {

// An empty responder counts as answered from the start, so it is never called.
Reply::Reply(std::string command, commands::Responder respond)
    : command_(std::move(command)), respond_(std::move(respond)), answered_(!respond_) {}

// The source is marked answered, which keeps its destructor silent; the new Reply takes over the
// earlier flag.
Reply::Reply(Reply&& other) noexcept
    : command_(std::move(other.command_)),
      respond_(std::move(other.respond_)),
      answered_(other.answered_.exchange(true, std::memory_order_acq_rel)) {}

Reply::~Reply() {
  if (!answered()) {
    logger::error(kLogTarget, "command {} ended without an answer", command_);
    (*this)(std::unexpected(fmt::format("command {} failed: no answer", command_)));
  }
}

void Reply::operator()(commands::Answer answer) noexcept {
  if (answered_.exchange(true, std::memory_order_acq_rel)) return;
  try {
    respond_(std::move(answer));
  } catch (const std::exception& e) {
    logger::error(kLogTarget, "answering command {} failed: {}", command_, e.what());
  } catch (...) {
    logger::error(kLogTarget, "answering command {} failed", command_);
  }
  // Whatever the responder holds goes now, not when the last copy of a shared Reply does.
  respond_ = nullptr;
}

commands::Responder Reply::share() && {
  // The last copy of the lambda destroys this Reply, which triggers the fallback.
  auto shared = std::make_shared<Reply>(std::move(*this));
  return [shared](commands::Answer answer) { (*shared)(std::move(answer)); };
}

}  // namespace tarnwell::gateway
