#pragma once

#include <memory>
#include <mutex>

#include "api/state.hpp"

namespace tarnwell::api {

// The controller API's state behind its lock; held only while a server worker copies it.
struct SharedState {
  std::mutex lock;
  State state;
};

}  // namespace tarnwell::api
