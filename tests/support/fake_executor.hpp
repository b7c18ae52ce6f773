#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "process/child_process.hpp"
#include "process/process_executor.hpp"
#include "process/process_manager_error.hpp"

namespace tarnwell::testing {

// What a FakeExecutor does; shared with the test, which must keep it alive longer than the
// executor.
struct ExecutorScript {
  std::mutex mutex;
  std::condition_variable changed;
  // The next FIDO start waits inside the executor until `let_go`; later ones do not.
  bool hold_next_webauthn_start = false;
  bool holding = false;
  std::optional<process::ProcessManagerError> create_error;
  // Stopping the FIDO emulator ends it and then answers this error.
  std::optional<process::ProcessManagerError> kill_webauthn_error;
  // What each start runs as the emulator.
  process::Command emulator{"sleep", {"1000"}, {}};
  int starts = 0;
  int webauthn_kills = 0;
  pid_t last_pid = -1;

  void hold();
  // Blocks until a held start is waiting.
  void wait_until_held();
  void let_go();
};

// An executor whose emulators are plain child processes (`sleep` by default), with failures and
// held starts as the script says. Counts starts and FIDO stops in the script.
class FakeExecutor : public process::ProcessExecutor {
 public:
  explicit FakeExecutor(ExecutorScript& script) : script_(script) {}

  std::expected<process::ChildProcess, process::ProcessManagerError> create_webauthn_process()
      override;
  std::expected<process::ChildProcess, process::ProcessManagerError> create_pcsc_process() override;
  std::expected<void, process::ProcessManagerError> kill_webauthn_process(
      process::ChildProcess process) override;

 private:
  std::expected<process::ChildProcess, process::ProcessManagerError> create(bool webauthn);

  ExecutorScript& script_;
};

}  // namespace tarnwell::testing
