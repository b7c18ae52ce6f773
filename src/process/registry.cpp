/*
 * Keeps the handles in a map where a missing entry is free, an empty optional is being started and
 * a filled one is registered. A start goes through `reserve`, runs without the lock, then ends in
 * `fill` or in the release by the destructor.
 */
#include "process/registry.hpp"

#include <utility>

namespace tarnwell::process {

using config::CreatableInterface;

Registry::Reservation::Reservation(Reservation&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), interface_(other.interface_) {}

Registry::Reservation::~Reservation() {
  if (registry_ != nullptr) registry_->release(interface_);
}

void Registry::Reservation::fill(ChildProcess process) && {
  // Cleared before the call, so the destructor does not release the slot just filled; a
  // reservation can be filled once.
  std::exchange(registry_, nullptr)->fill(interface_, std::move(process));
}

std::optional<Registry::Reservation> Registry::reserve(CreatableInterface interface) {
  std::lock_guard guard(mutex_);
  // Inserts only when the key is absent, so test and claim are one step.
  if (!slots_.try_emplace(interface).second) return std::nullopt;
  return Reservation(this, interface);
}

std::optional<ChildProcess> Registry::take(CreatableInterface interface) {
  std::lock_guard guard(mutex_);
  auto slot = slots_.find(interface);
  if (slot == slots_.end() || !slot->second) return std::nullopt;
  // Moving out leaves the optional engaged; without the erase the slot would still count as
  // registered.
  std::optional<ChildProcess> taken = std::move(slot->second);
  slots_.erase(slot);
  return taken;
}

std::optional<ChildProcess> Registry::take_if(CreatableInterface interface, pid_t pid) {
  std::lock_guard guard(mutex_);
  auto slot = slots_.find(interface);
  // Keeps a late report about an ended process from removing its successor.
  if (slot == slots_.end() || !slot->second || slot->second->id() != pid) return std::nullopt;
  std::optional<ChildProcess> taken = std::move(slot->second);
  slots_.erase(slot);
  return taken;
}

bool Registry::is_registered(CreatableInterface interface) const {
  std::lock_guard guard(mutex_);
  auto slot = slots_.find(interface);
  return slot != slots_.end() && slot->second.has_value();
}

std::vector<CreatableInterface> Registry::registered() const {
  std::vector<CreatableInterface> interfaces;
  std::lock_guard guard(mutex_);
  for (const auto& [interface, process] : slots_) {
    if (process) interfaces.push_back(interface);
  }
  return interfaces;
}

void Registry::fill(CreatableInterface interface, ChildProcess process) {
  std::lock_guard guard(mutex_);
  slots_[interface] = std::move(process);
}

void Registry::release(CreatableInterface interface) {
  std::lock_guard guard(mutex_);
  slots_.erase(interface);
}

}  // namespace tarnwell::process
