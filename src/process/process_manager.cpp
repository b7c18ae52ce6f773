#include "process/process_manager.hpp"

#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "process/linux_process_executor.hpp"

namespace tarnwell::process {

using config::CreatableInterface;

namespace {
constexpr std::string_view kTarget = "tarnwell::process::process_manager";
}

ProcessManager::ProcessManager() : ProcessManager(std::make_unique<LinuxProcessExecutor>()) {}

ProcessManager::ProcessManager(std::unique_ptr<ProcessExecutor> executor)
    : executor_(std::move(executor)) {}

ProcessManager::~ProcessManager() {
  for (CreatableInterface interface : registry_.registered()) {
    if (auto process = registry_.take(interface)) (void)stop(interface, std::move(*process));
  }
}

std::expected<void, ProcessManagerError> ProcessManager::spawn_process(
    CreatableInterface interface) {
  // Reserved before the start, so an overlapping start of the same interface is refused rather
  // than leaving a second emulator without a handle.
  auto reservation = registry_.reserve(interface);
  if (!reservation) {
    return std::unexpected(ProcessManagerError::process_already_running(interface));
  }
  auto process = interface == CreatableInterface::Webauthn ? executor_->create_webauthn_process()
                                                           : executor_->create_pcsc_process();
  if (!process) return std::unexpected(process.error());
  logger::info(kTarget, "process for interface {} has been spawned with PID {}",
               debug_form::debug(interface), process->id());
  std::move(*reservation).fill(std::move(*process));
  return {};
}

std::expected<void, ProcessManagerError> ProcessManager::kill_process(
    CreatableInterface interface) {
  auto process = registry_.take(interface);
  if (!process) return std::unexpected(ProcessManagerError::process_not_running(interface));
  return stop(interface, std::move(*process));
}

std::expected<void, ProcessManagerError> ProcessManager::terminate_all_processes() {
  for (CreatableInterface interface : registry_.registered()) {
    // Gone already when a concurrent kill_process stopped it: nothing left to do for it.
    auto process = registry_.take(interface);
    if (!process) continue;
    if (auto stopped = stop(interface, std::move(*process)); !stopped) return stopped;
  }
  return {};
}

bool ProcessManager::is_process_running(CreatableInterface interface) const {
  return registry_.is_registered(interface);
}

std::expected<void, ProcessManagerError> ProcessManager::stop(CreatableInterface interface,
                                                              ChildProcess process) {
  if (interface == CreatableInterface::Webauthn) {
    return executor_->kill_webauthn_process(std::move(process));
  }
  // The card emulator has no tear-down; its exit status is of no interest.
  if (auto ended = process.kill_and_wait(); !ended) {
    return std::unexpected(ProcessManagerError::io_error(ended.error()));
  }
  return {};
}

}  // namespace tarnwell::process
