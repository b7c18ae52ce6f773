#pragma once

#include <memory>

#include "controller/controller_repo/controller_repo.hpp"
#include "filesystem/filesystem.hpp"

namespace tarnwell::process::process_manager {
class ProcessManager;
}

namespace tarnwell::state {

// What every front-end command receives. Built once at start and never changed; the objects
// behind the handles do their own locking.
struct State {
  std::shared_ptr<controller::controller_repo::ControllerRepo> controller_repo;
  std::shared_ptr<process::process_manager::ProcessManager> process_manager;
  filesystem::FileSystem filesystem;
};

}  // namespace tarnwell::state
