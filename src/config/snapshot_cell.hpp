#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarnwell::config {

// The current version of an immutable value, for many readers and rare writers. `read` costs a
// load of one shared word in the common case: each thread keeps the last value it read with the
// version number it had, and takes the lock only once the number moved. Version numbers are
// unique across all cells, so a thread's kept value is never taken for another cell's.
template <class T>
class SnapshotCell {
 public:
  // Makes `value` (null for none) the current one for every later read.
  void publish(std::shared_ptr<const T> value) {
    std::lock_guard guard(lock_);
    value_ = std::move(value);
    version_.store(next_version().fetch_add(1, std::memory_order_relaxed) + 1,
                   std::memory_order_release);
  }

  // The current value, shared; for writers and other rare callers.
  std::shared_ptr<const T> load() const {
    std::lock_guard guard(lock_);
    return value_;
  }

  // The current value, or null. Stays valid until this thread's next `read` of any cell of this
  // type (the thread holds it until then, or until it ends).
  const T* read() const {
    thread_local Kept kept;
    const std::uint64_t version = version_.load(std::memory_order_acquire);
    if (kept.version != version) {
      std::lock_guard guard(lock_);
      kept.value = value_;
      kept.version = version_.load(std::memory_order_relaxed);
    }
    return kept.value.get();
  }

 private:
  struct Kept {
    std::uint64_t version = 0;
    std::shared_ptr<const T> value;
  };
  static std::atomic<std::uint64_t>& next_version() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
  }

  mutable std::mutex lock_;
  std::shared_ptr<const T> value_;
  std::atomic<std::uint64_t> version_{0};  // 0: never published, matching no thread's kept value
};

}  // namespace tarnwell::config
