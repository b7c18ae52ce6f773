#pragma once

#include <cstddef>
#include <string>

#include "base/debug_form.hpp"

namespace tarnwell::communicator {

// Why an answer could not be decoded: the byte offset in the whole message and the cause.
struct DecodeError {
  std::size_t offset = 0;
  std::string reason;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// `DecodeError { offset: 3, reason: "..." }`.
void debug_fmt(debug_form::Formatter& f, const DecodeError& e);

}  // namespace tarnwell::communicator
