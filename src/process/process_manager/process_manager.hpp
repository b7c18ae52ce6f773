#pragma once

namespace tarnwell::process::process_manager {

// The registry of running emulator processes, at most one per creatable interface.
class ProcessManager {
 public:
  ProcessManager() = default;
};

}  // namespace tarnwell::process::process_manager
