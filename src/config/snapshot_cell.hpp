#pragma once

#include <atomic>
#include <optional>
#include <utility>

#include "config/read_section.hpp"

namespace tarnwell::config {

// The current version of an immutable value, for many readers and rare writers. A read takes no
// lock and writes no shared memory (a read section of read-copy update): it sees the value that
// was current when it began, for as long as it runs, and keeps nothing alive after it. A
// replaced value is freed once every read that may still see it has ended. So what is alive at
// any time is the current value, the ones that running reads use, and replaced ones waiting for
// those reads to end.
template <class T>
class SnapshotCell {
 public:
  SnapshotCell() = default;
  SnapshotCell(const SnapshotCell&) = delete;
  SnapshotCell& operator=(const SnapshotCell&) = delete;
  // No read of the cell may be running.
  ~SnapshotCell() { delete current_.load(std::memory_order_relaxed); }

  // Makes `value` the current one for every later read.
  void publish(T value) {
    const T* old = current_.exchange(new const T(std::move(value)), std::memory_order_acq_rel);
    if (old != nullptr) free_after_read_sections(&release, const_cast<T*>(old));
  }

  // Calls `use` with the current value (null before the first publish) and answers what it
  // answers. The value is valid only during the call: `use` copies out what it keeps.
  template <class Use>
  auto read(Use&& use) const {
    begin_read_section();
    struct End {
      ~End() { end_read_section(); }
    } end;
    return use(current_.load(std::memory_order_acquire));
  }

  // A copy of the current value, or none; for writers (a copy of `T` should be cheap).
  std::optional<T> copy() const {
    return read([](const T* value) { return value ? std::optional<T>(*value) : std::nullopt; });
  }

 private:
  static void release(void* value) { delete static_cast<const T*>(value); }

  std::atomic<const T*> current_{nullptr};
};

}  // namespace tarnwell::config
