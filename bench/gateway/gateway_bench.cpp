// The in-process round trip of one get_interface_configuration call through the gateway
// (dispatch, task, decoding, repository, reply) against a real store, next to two baselines
// measured in the same run: the bare repository call, and an empty task posted to a pool of the
// gateway's size and answered the same way. Samples of the three are interleaved so that a busy
// machine slows them alike.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "config/key_value_controller_repo.hpp"
#include "gateway/gateway.hpp"

#include "support/figures.hpp"

namespace {

using namespace tarnwell;
using Clock = std::chrono::steady_clock;

// These turns run all three cases and their answers are checked, but their times are dropped: 2000
// + 20000 turns leave 20000 samples per case.
constexpr int kWarmup = 2000;
constexpr int kSamples = 20000;
constexpr double kTargetMedianMicroseconds = 50;

using bench::Figures;
using bench::figures;
using bench::microseconds;

// Waits on the calling thread until a worker flips `done`, as a caller waiting for its answer.
void await(std::atomic<bool>& done) {
  // Returns at once if the flag is already true, so an answer that arrives before the wait begins
  // is not lost. The acquire pairs with the release in settle, which makes what the worker wrote
  // beforehand visible here.
  done.wait(false, std::memory_order_acquire);
  // Relaxed is enough because one call is in flight at a time: its answer has come and the next is
  // not yet posted.
  done.store(false, std::memory_order_relaxed);
}

void settle(std::atomic<bool>& done) {
  // The store must come before the notify: a waiter woken first would still read false and go back
  // to sleep, with no second wake-up coming.
  done.store(true, std::memory_order_release);
  done.notify_one();
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwell-bench-XXXXXX").string();
  // mkdtemp fills in the X's in place, so the path may be copied from the buffer only after this
  // call.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path directory = pattern;
  int status = 0;
  {
    auto store = config::open_store(directory / "store");
    if (!store) {
      std::fprintf(stderr, "cannot open the store: %s\n", store.error().c_str());
      return 1;
    }
    auto repo = std::make_shared<config::KeyValueControllerRepo>(*store);
    const auto interface = config::CryptographicInterface::Cryptoki;
    if (!repo->set_interface_configuration({"communicator.example", {0xAB, 0x12}, true}, interface,
                                           "firefox")) {
      std::fprintf(stderr, "cannot store the configuration\n");
      return 1;
    }

    // hardware_concurrency may return 0, so there are at least 4 workers: 2 cores give 4, 16 give
    // 16. The gateway and the baseline pool must get the same number to stay comparable.
    const std::size_t threads = std::max<std::size_t>(4, std::thread::hardware_concurrency());
    gateway::Gateway gateway(commands::State{repo, nullptr, filesystem::FileSystem()}, threads);
    boost::asio::thread_pool pool(threads);
    const json::Json args = {{"cryptographicInterface", "cryptoki"}, {"tool", "firefox"}};

    std::vector<double> direct, empty_task, round_trip;
    std::atomic<bool> done{false};
    bool answered_right = true;
    for (int i = 0; i < kWarmup + kSamples; ++i) {
      auto start = Clock::now();
      auto found = repo->get_interface_configuration(interface, "firefox");
      const double direct_time = microseconds(Clock::now() - start);
      // Checked after the clock is read, so the check is not timed. One wrong answer, even during
      // warm-up, keeps the flag false to the end.
      answered_right = answered_right && found.has_value() && found->has_value();

      start = Clock::now();
      boost::asio::post(pool, [&done] { settle(done); });
      await(done);
      const double task_time = microseconds(Clock::now() - start);

      // invoke consumes its arguments, so each turn needs a fresh copy, made before the clock
      // starts to keep it out of the sample.
      json::Json call_args = args;
      commands::Answer answer;
      start = Clock::now();
      gateway.invoke("get_interface_configuration", std::move(call_args), [&](commands::Answer a) {
        // The answer is moved out before settle, since the main thread reads it as soon as await
        // returns.
        answer = std::move(a);
        settle(done);
      });
      await(done);
      const double trip_time = microseconds(Clock::now() - start);
      answered_right = answered_right && answer.has_value() && answer->is_object();

      if (i >= kWarmup) {
        direct.push_back(direct_time);
        empty_task.push_back(task_time);
        round_trip.push_back(trip_time);
      }
    }
    if (!answered_right) {
      std::fprintf(stderr, "a call did not answer the stored configuration\n");
      status = 1;
    }

    // The last column divides the gateway's median by the row's own: 30 us against 15 us prints
    // 2.00x.
    const Figures d = figures(direct), t = figures(empty_task), g = figures(round_trip);
    std::printf("gateway: get_interface_configuration round trip, %d calls, %zu workers\n",
                kSamples, threads);
    std::printf("%-34s %12s %12s %16s\n", "case", "median (us)", "p99 (us)", "gateway/case");
    std::printf("%-34s %12.2f %12.2f %15.2fx\n", "repository call (baseline)", d.median, d.p99,
                g.median / d.median);
    std::printf("%-34s %12.2f %12.2f %15.2fx\n", "empty task on a pool (baseline)", t.median, t.p99,
                g.median / t.median);
    std::printf("%-34s %12.2f %12.2f %15.2fx\n", "gateway round trip", g.median, g.p99, 1.0);
    std::printf("target: median <= %.0f us: %s\n", kTargetMedianMicroseconds,
                g.median <= kTargetMedianMicroseconds ? "met" : "missed");
  }
  // With an error code the removal reports failure without throwing, so a failed cleanup leaves
  // the exit status as it was.
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return status;
}
