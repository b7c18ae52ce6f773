#pragma once

#include <memory>

#include "base/filesystem.hpp"
#include "config/controller_repo.hpp"

namespace tarnwell::process {
class ProcessManager;
}

namespace tarnwell::commands {

// What every front-end command receives. Built once at start and never changed; the objects
// behind the handles do their own locking.
struct State {
  std::shared_ptr<config::ControllerRepo> controller_repo;
  std::shared_ptr<process::ProcessManager> process_manager;
  filesystem::FileSystem filesystem;
};

}  // namespace tarnwell::commands
