/*
 * Hands jobs from `enqueue` through one queue to threads looping in `run`, with the queue, thread
 * list, idle count and stop flag shared under `mutex_`, which is released while a job runs.
 */
#include "controller/server/worker_pool/worker_pool.hpp"

#include <system_error>

namespace tarnwell::controller::server::worker_pool {
namespace {

thread_local const state::State* worker_state = nullptr;

}  // namespace

WorkerPool::WorkerPool(std::shared_ptr<state::SharedState> shared, std::size_t max_workers)
    : shared_(std::move(shared)), max_workers_(max_workers) {}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard guard(mutex_);
    jobs_.push_back(std::move(job));
    // Counts the job just queued: with two idle workers, a third waiting job starts a thread, even
    // if the first two workers haven't woken yet.
    if (jobs_.size() > idle_ && workers_.size() < max_workers_) {
      try {
        workers_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        // No thread to be had now: the job waits for a worker that is already there.
      }
    }
  }
  wake_.notify_one();
}

void WorkerPool::shutdown() {
  std::vector<std::thread> workers;
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
    // Joining happens without the mutex, which workers need to finish, and a second call finds no
    // threads to join.
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (auto& worker : workers) worker.join();
}

const state::State& WorkerPool::current_state() { return *worker_state; }

void WorkerPool::run() {
  const state::State state = [this] {
    std::lock_guard guard(shared_->lock);
    return shared_->state;
  }();
  worker_state = &state;

  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  worker_state = nullptr;
}

}  // namespace tarnwell::controller::server::worker_pool
