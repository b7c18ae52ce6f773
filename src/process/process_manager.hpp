#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/creatable_interface.hpp"
#include "process/group_records.hpp"
#include "process/process_executor.hpp"
#include "process/process_manager_error.hpp"
#include "process/registry.hpp"

namespace tarnwell::process {

// What the page and the tray are told about one interface's emulator.
struct EmulatorState {
  // It has a registered emulator (one that is being started does not count).
  bool running = false;
  // It ended by itself and a restart is due.
  bool restarting = false;
  // Why it last ended by itself, or why it could not be restarted; kept until the user starts
  // or stops it. Empty when that has not happened.
  std::string reason;

  friend bool operator==(const EmulatorState&, const EmulatorState&) = default;
};

// Both emulators' states, numbered: every change gets a higher generation, the first is 1.
struct EmulatorReport {
  std::uint64_t generation = 1;
  EmulatorState webauthn;
  EmulatorState pcsc;

  const EmulatorState& of(config::CreatableInterface interface) const {
    return interface == config::CreatableInterface::Webauthn ? webauthn : pcsc;
  }
};

// How an emulator that ends by itself is restarted.
struct RestartPolicy {
  // The pause before each restart within `window`; as many restarts as pauses, then no more.
  std::vector<std::chrono::milliseconds> delays{std::chrono::seconds(1), std::chrono::seconds(2),
                                                std::chrono::seconds(4)};
  std::chrono::milliseconds window{std::chrono::minutes(1)};
  // One that ends within this time after its start failed to start, and is not restarted.
  std::chrono::milliseconds least_run{300};
};

struct SupervisionOptions {
  // Where the emulators' process groups are kept on record; none keeps no record.
  std::optional<std::filesystem::path> group_records;
  RestartPolicy restarts;
};

// The registry of running emulator processes, at most one per creatable interface, the executor
// that starts and ends them, and their supervision. Safe for use from any number of threads at
// once; the registry is never locked while a process is started, signalled or waited for, so the
// operations block only their own caller (a FIDO start takes over 500 ms).
//
// Each interface has a thread of its own that watches its emulator through a pidfd. When one
// ends by itself, it learns so at once: it ends what is left of the emulator's process group
// (and detaches the FIDO device), reaps it, logs its exit status and last lines at error level,
// marks the interface not running with the reason, and restarts it as `RestartPolicy` says,
// logging each step. The user's own start or stop of an interface (and `terminate_all_processes`)
// cancels a restart that is due and clears the reason.
class ProcessManager {
 public:
  // Emulators started by the Linux executor; nothing on record.
  ProcessManager();
  // With a group record, ends first what an earlier run left of its groups (which may take the
  // end grace of `ChildProcess`).
  explicit ProcessManager(std::unique_ptr<ProcessExecutor> executor,
                          SupervisionOptions options = {});
  ProcessManager(const ProcessManager&) = delete;
  ProcessManager& operator=(const ProcessManager&) = delete;

  // Stops supervising, answers every waiting `watch`, and stops every registered emulator, each
  // on its own; errors are dropped without a log line.
  ~ProcessManager();

  // Starts the emulator of `interface` and registers its handle. ProcessAlreadyRunning when it
  // has one registered or another start of it is under way; the executor's error when the start
  // fails, and then nothing is registered.
  std::expected<void, ProcessManagerError> spawn_process(config::CreatableInterface interface);

  // Takes the handle of `interface` out of the registry and stops its emulator. The interface
  // counts as not running afterwards even when the stop fails. ProcessNotRunning when nothing
  // is registered (a start still under way counts as nothing).
  std::expected<void, ProcessManagerError> kill_process(config::CreatableInterface interface);

  // Stops each emulator registered at this moment, in no particular order, and cancels every
  // restart that is due. At the first failure stops going on and returns it; emulators not yet
  // reached stay registered.
  std::expected<void, ProcessManagerError> terminate_all_processes();

  // True when `interface` has a registered handle; one that ended by itself stops counting as
  // soon as its thread has seen it end (at once). A start still under way does not count.
  bool is_process_running(config::CreatableInterface interface) const;

  // Both emulators' states now.
  EmulatorReport report() const;

  // Calls `receive` once, with the report, as soon as its generation is another than `since` (at
  // once, on the caller's thread, when it is already; a `since` from an earlier manager counts as
  // another), or after `limit` with the report as it is then. `receive` runs on a thread of the
  // manager's and must not block.
  void watch(std::uint64_t since, std::chrono::milliseconds limit,
             std::function<void(const EmulatorReport&)> receive);

  // Calls `listener` with the new report after every change, from the thread that made it; it
  // must not block. Gives the id that `unsubscribe` takes.
  std::uint64_t subscribe(std::function<void(const EmulatorReport&)> listener);
  // After this returns, the listener is not called again.
  void unsubscribe(std::uint64_t id);

 private:
  struct Slot;
  struct Waiter {
    std::uint64_t since;
    std::chrono::steady_clock::time_point until;
    std::function<void(const EmulatorReport&)> receive;
  };

  Slot& slot(config::CreatableInterface interface) const;
  std::expected<void, ProcessManagerError> stop(config::CreatableInterface interface,
                                                ChildProcess process);
  // Starts and registers; `restart` only changes the log line.
  std::expected<void, ProcessManagerError> start(config::CreatableInterface interface,
                                                 bool restart);
  // The user started or stopped (`stopping`) `interface`: no restart is due any more, the
  // reason goes; a stop also ends a restart under way once it has started.
  void user_acted(config::CreatableInterface interface, bool stopping);
  // Its emulator has been taken out of the registry: off the record, not watched.
  void stop_watching(config::CreatableInterface interface);
  void keep(config::CreatableInterface interface);
  void on_ended(config::CreatableInterface interface, pid_t pid);
  void on_restart_due(config::CreatableInterface interface);
  // Takes a new generation after a change made under `mutex_` and tells everyone waiting.
  void publish(std::unique_lock<std::mutex>& lock);
  void answer_waiters();

  std::unique_ptr<ProcessExecutor> executor_;
  RestartPolicy policy_;
  std::optional<GroupRecords> records_;
  Registry registry_;

  mutable std::mutex mutex_;
  std::condition_variable waiters_changed_;
  EmulatorReport report_;
  std::vector<Waiter> waiters_;
  std::map<std::uint64_t, std::function<void(const EmulatorReport&)>> listeners_;
  std::uint64_t next_listener_ = 1;
  // Held while listeners are called, so that `unsubscribe` can wait for a call under way.
  std::mutex listener_calls_;
  bool closing_ = false;
  std::unique_ptr<Slot> webauthn_;
  std::unique_ptr<Slot> pcsc_;
  std::thread board_;
};

}  // namespace tarnwell::process
