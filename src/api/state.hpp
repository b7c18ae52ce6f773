#pragma once

#include <memory>

#include "controller/controller_repo/controller_repo.hpp"
#include "filesystem/filesystem.hpp"

namespace tarnwell::controller::state {

// What every controller API handler works with. Built once at start and never changed; a copy
// shares the same repository.
struct State {
  std::shared_ptr<controller_repo::ControllerRepo> controller_repo;
  filesystem::FileSystem filesystem;
};

}  // namespace tarnwell::controller::state
