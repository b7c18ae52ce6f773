/*
 * Prints a `DecodeError` as a debug record, which `FetchError` also nests in its own `Decode`
 * form.
 */
#include "communicator/decode_error.hpp"

namespace tarnwell::communicator {

void debug_fmt(debug_form::Formatter& f, const DecodeError& e) {
  debug_form::RecordBuilder(f, "DecodeError")
      .field("offset", e.offset)
      .field("reason", e.reason)
      .finish();
}

}  // namespace tarnwell::communicator
