#pragma once

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "config/creatable_interface.hpp"
#include "process/child_process.hpp"

namespace tarnwell::process {

// The emulator handles, one slot per interface. A slot is either being started (reserved, no
// handle yet) or registered (holds the handle). Its mutex is held only for one slot operation,
// never while a process is started, signalled or waited for. Safe for use from any thread.
class Registry {
 public:
  // The right to register the one handle of a reserved slot. Releases the slot when it goes
  // unfilled (a failed start). Must not outlive the registry.
  class Reservation {
   public:
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&&) = delete;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation();

    // Registers `process` in the reserved slot.
    void fill(ChildProcess process) &&;

   private:
    friend class Registry;
    Reservation(Registry* registry, config::CreatableInterface interface)
        : registry_(registry), interface_(interface) {}
    Registry* registry_;
    config::CreatableInterface interface_;
  };

  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Reserves the slot of `interface`; none when it is reserved or registered already.
  std::optional<Reservation> reserve(config::CreatableInterface interface);

  // Takes the registered handle of `interface` out; none when there is none. A slot that is
  // being started is left alone.
  std::optional<ChildProcess> take(config::CreatableInterface interface);

  // Takes the handle of `interface` out only when it is that of process `pid`; none otherwise
  // (another process is registered, or none).
  std::optional<ChildProcess> take_if(config::CreatableInterface interface, pid_t pid);

  // True when `interface` has a registered handle (a slot being started does not count).
  bool is_registered(config::CreatableInterface interface) const;

  // The interfaces that have a registered handle at this moment.
  std::vector<config::CreatableInterface> registered() const;

 private:
  void fill(config::CreatableInterface interface, ChildProcess process);
  void release(config::CreatableInterface interface);

  mutable std::mutex mutex_;
  // An empty optional marks a slot being started.
  std::unordered_map<config::CreatableInterface, std::optional<ChildProcess>> slots_;
};

}  // namespace tarnwell::process
