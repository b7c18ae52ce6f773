#pragma once

#include <memory>

#include "api/seen_tools.hpp"
#include "base/filesystem.hpp"
#include "config/controller_repo.hpp"

namespace tarnwell::api {

// What every controller API handler works with. Built once at start and never changed; a copy
// shares the same repository.
struct State {
  std::shared_ptr<config::ControllerRepo> controller_repo;
  filesystem::FileSystem filesystem;
  // Where the configuration endpoint notes the tool names asked for; none keeps no record.
  std::shared_ptr<SeenTools> seen_tools = nullptr;
};

}  // namespace tarnwell::api
