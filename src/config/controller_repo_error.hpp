#pragma once

#include <string>
#include <system_error>
#include <variant>

#include "base/debug_form.hpp"

namespace tarnwell::config {

// The repository's error. Debug form: the variant name with the carried error in parentheses
// (`Store("IO error: ...")`, `Serialization("...")`), or the bare `LockPoisoned`.
class ControllerRepoError {
 public:
  enum class Kind { Store, Io, Serialization, LockPoisoned };

  // A read, insert or removal in the store failed; `status` is the store's own error text.
  static ControllerRepoError store(std::string status);
  // An operating-system I/O error (none of the operations raises it today).
  static ControllerRepoError io(std::error_code error);
  // A key or value could not be encoded, or a stored value could not be decoded.
  static ControllerRepoError serialization(std::string reason);
  // The repository's lock was poisoned by an earlier failure while it was held.
  static ControllerRepoError lock_poisoned();

  // The same error with what a person reads about it (see `reason`).
  ControllerRepoError with_reason(std::string reason) &&;

  Kind kind() const { return kind_; }
  // The store's text or the codec's reason; empty for the others.
  const std::string& message() const { return message_; }
  const std::error_code& io_error() const { return io_; }
  // For a write the store refused: what happened, naming the store's folder, and what to do.
  // Empty when the error says nothing a person can act on. Not part of the debug form.
  const std::string& reason() const { return reason_; }

  friend bool operator==(const ControllerRepoError&, const ControllerRepoError&) = default;

 private:
  ControllerRepoError(Kind kind, std::string message, std::error_code io)
      : kind_(kind), message_(std::move(message)), io_(io) {}
  Kind kind_;
  std::string message_;
  std::error_code io_;
  std::string reason_;
};

void debug_fmt(debug_form::Formatter& f, const ControllerRepoError& e);

}  // namespace tarnwell::config
