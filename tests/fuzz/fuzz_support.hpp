#pragma once

// Set-up shared by the fuzz targets. Each target is its own program, so this file is linked into
// every one of them (see tests/cmake/fuzz.cmake); failures abort, as a fuzz target reports them.
#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "commands/state.hpp"
#include "gateway/gateway.hpp"

namespace tarnwell::fuzz {

// A fresh temporary directory set as HOME for the whole run, so that anything written below HOME
// stays inside it; removed with its content when the run ends.
struct FuzzHome {
  FuzzHome();
  ~FuzzHome();
  FuzzHome(const FuzzHome&) = delete;
  FuzzHome& operator=(const FuzzHome&) = delete;
  std::filesystem::path path;
};

// The product's state on a real store at `store`, with a process manager that starts no
// emulator: every start fails as a missing program would, so the process commands still run
// their whole path, and a fuzz run launches no programs.
commands::State offline_state(const std::filesystem::path& store);

// The product's commands less get_groups: a fuzz run must not reach the network, and a fetch
// may wait up to its 15 s deadline.
std::vector<gateway::Command> offline_commands();

// Calls and waits; aborts unless exactly one answer comes within `deadline`, or when an error
// answer carries no message.
commands::Answer call_once(gateway::Gateway& gateway, std::string_view command, json::Json args,
                           std::chrono::seconds deadline);

}  // namespace tarnwell::fuzz
