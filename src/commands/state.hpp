#pragma once

#include <memory>

#include "api/seen_tools.hpp"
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
  // The tool names the controller API has seen; none when it keeps no record.
  std::shared_ptr<api::SeenTools> seen_tools = nullptr;
};

}  // namespace tarnwell::commands
