#include "config/snapshot_cell.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

namespace tarnwell::config {
namespace {

// Counts how many copies of it are alive.
struct Tracked {
  explicit Tracked(std::atomic<int>& alive, int id) : alive(&alive), id(id) { ++alive; }
  Tracked(const Tracked& other) : alive(other.alive), id(other.id) { ++*alive; }
  Tracked(Tracked&& other) noexcept : alive(other.alive), id(other.id) { ++*alive; }
  ~Tracked() { --*alive; }
  std::atomic<int>* alive;
  int id;
};

// A reader keeps a value alive while it reads it, and nothing once its read ended, even when its
// thread goes on living: what is alive is the current value and the ones being read.
TEST(SnapshotCell, AReplacedValueLivesOnlyWhileAReadUsesIt) {
  std::atomic<int> alive{0};
  SnapshotCell<Tracked> cell;
  cell.publish(Tracked(alive, 1));
  std::latch reading(1), replaced(1);
  std::latch idle(1), done(1);
  std::jthread reader([&] {
    cell.read([&](const Tracked* value) {
      EXPECT_EQ(value->id, 1);
      reading.count_down();
      replaced.wait();
      // Still the value the read began with, alive although no longer current.
      EXPECT_EQ(value->id, 1);
      return 0;
    });
    EXPECT_EQ(cell.read([](const Tracked* value) { return value->id; }), 2);
    idle.count_down();
    done.wait();
  });
  reading.wait();
  cell.publish(Tracked(alive, 2));
  // Waiting for the frees would wait for the read, which waits for this thread: give a wrong
  // early free the time to happen instead.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(alive.load(), 2);
  replaced.count_down();
  idle.wait();
  cell.publish(Tracked(alive, 3));
  await_deferred_frees();
  // The reader's thread is alive and has read before: it keeps no value.
  EXPECT_EQ(alive.load(), 1);
  done.count_down();
}

}  // namespace
}  // namespace tarnwell::config
