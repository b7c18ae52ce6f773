#pragma once

#include <memory>
#include <mutex>

#include "controller/state/state.hpp"

namespace tarnwell::controller::state {

// The controller API's state behind its lock; held only while a server worker copies it.
struct SharedState {
  std::mutex lock;
  State state;
};

}  // namespace tarnwell::controller::state
