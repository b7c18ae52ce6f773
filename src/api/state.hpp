#pragma once

#include <memory>

#include "base/filesystem.hpp"
#include "config/controller_repo.hpp"

namespace tarnwell::api {

// What every controller API handler works with. Built once at start and never changed; a copy
// shares the same repository.
struct State {
  std::shared_ptr<config::ControllerRepo> controller_repo;
  filesystem::FileSystem filesystem;
};

}  // namespace tarnwell::api
