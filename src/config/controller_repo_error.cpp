/*
 * Builds the repository's errors and prints them. Each factory fills only the field its kind
 * carries, and the debug form picks the field to print by that same kind. The reason is attached
 * afterwards and takes part in equality, so two errors that print alike can still compare unequal.
 */
#include "config/controller_repo_error.hpp"

namespace tarnwell::config {

ControllerRepoError ControllerRepoError::store(std::string status) {
  return {Kind::Store, std::move(status), {}};
}
ControllerRepoError ControllerRepoError::io(std::error_code error) { return {Kind::Io, {}, error}; }
ControllerRepoError ControllerRepoError::serialization(std::string reason) {
  return {Kind::Serialization, std::move(reason), {}};
}
ControllerRepoError ControllerRepoError::lock_poisoned() { return {Kind::LockPoisoned, {}, {}}; }

// Callable only on a temporary or moved error, whose contents go into the result. An earlier
// reason is replaced; kind, message and code stay.
ControllerRepoError ControllerRepoError::with_reason(std::string reason) && {
  reason_ = std::move(reason);
  return std::move(*this);
}

void debug_fmt(debug_form::Formatter& f, const ControllerRepoError& e) {
  switch (e.kind()) {
    case ControllerRepoError::Kind::Store:
      debug_form::TupleBuilder(f, "Store").field(e.message()).finish();
      return;
    case ControllerRepoError::Kind::Io:
      debug_form::TupleBuilder(f, "Io").field(e.io_error()).finish();
      return;
    case ControllerRepoError::Kind::Serialization:
      debug_form::TupleBuilder(f, "Serialization").field(e.message()).finish();
      return;
    case ControllerRepoError::Kind::LockPoisoned:
      f.write("LockPoisoned");
      return;
  }
}

}  // namespace tarnwell::config
