#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "controller/state/shared_state.hpp"

namespace tarnwell::controller::server::worker_pool {

// The HTTP server's workers. The server hands over one job per accepted connection, which holds
// its worker for the connection's whole life; a worker is started whenever a job finds no idle
// one, up to `max_workers`, after which jobs wait. Each worker copies the state once when it
// starts, holding the shared lock only for the copy.
class WorkerPool final : public httplib::TaskQueue {
 public:
  WorkerPool(std::shared_ptr<state::SharedState> shared, std::size_t max_workers);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> job) override;

  // Runs the jobs already queued, then ends and joins every worker.
  void shutdown() override;

  // The state copy of the calling worker; only to be called from inside a job.
  static const state::State& current_state();

 private:
  void run();

  std::shared_ptr<state::SharedState> shared_;
  std::size_t max_workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tarnwell::controller::server::worker_pool
