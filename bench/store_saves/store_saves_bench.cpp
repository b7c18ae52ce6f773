// What a save costs as the store grows: 2,000 saves into a store of 1,000 configurations (the
// baseline) and into one of 100,000, each with four readers running as the controller API's
// workers do, and the process's memory after start and after the saves. Each size runs in a
// process of its own, so that neither's memory counts for the other. The disk's sync is taken
// out of the timed saves (a file system whose sync does nothing); its cost is measured apart,
// with the real sync, on the baseline's store.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <leveldb/env.h>
#include <leveldb/write_batch.h>

#include "config/codec.hpp"
#include "config/key_value_controller_repo.hpp"

#include "support/figures.hpp"
#include "support/memory.hpp"

namespace {

using namespace tarnwell;
using Clock = std::chrono::steady_clock;
constexpr auto kCryptoki = config::CryptographicInterface::Cryptoki;

constexpr int kSaves = 2000;
constexpr int kSyncedSaves = 200;
constexpr int kReaders = 4;
constexpr double kTargetRatio = 1.5;
constexpr double kTargetGrowthMb = 100;

// The store's file system with syncs that do nothing: what a save costs apart from the disk.
class NoSyncFile : public leveldb::WritableFile {
 public:
  explicit NoSyncFile(leveldb::WritableFile* inner) : inner_(inner) {}
  leveldb::Status Append(const leveldb::Slice& data) override { return inner_->Append(data); }
  leveldb::Status Close() override { return inner_->Close(); }
  leveldb::Status Flush() override { return inner_->Flush(); }
  leveldb::Status Sync() override { return inner_->Flush(); }

 private:
  std::unique_ptr<leveldb::WritableFile> inner_;
};

class NoSyncEnv : public leveldb::EnvWrapper {
 public:
  NoSyncEnv() : leveldb::EnvWrapper(leveldb::Env::Default()) {}
  leveldb::Status NewWritableFile(const std::string& name, leveldb::WritableFile** file) override {
    leveldb::Status status = target()->NewWritableFile(name, file);
    if (status.ok()) *file = new NoSyncFile(*file);
    return status;
  }
  leveldb::Status NewAppendableFile(const std::string& name,
                                    leveldb::WritableFile** file) override {
    leveldb::Status status = target()->NewAppendableFile(name, file);
    if (status.ok()) *file = new NoSyncFile(*file);
    return status;
  }
};

std::string tool_name(int n) { return fmt::format("tool-{:06}", n); }

config::InternalInterfaceConfiguration configuration(int n) {
  return {
      fmt::format("communicator-{}.example", n % 97), {0xAB, static_cast<std::uint8_t>(n)}, true};
}

// Writes `count` Cryptoki configurations and their tool list straight into a new store, in the
// repository's byte layout (saving them one by one would rewrite the growing tool list each time).
bool fill(const std::filesystem::path& folder, int count) {
  auto store = config::open_store(folder);
  if (!store) return false;
  std::vector<config::Tool> tools;
  leveldb::WriteBatch batch;
  for (int n = 0; n < count; ++n) {
    tools.push_back(tool_name(n));
    batch.Put(config::encode_configuration_key({kCryptoki, tools.back()}),
              config::encode_configuration(configuration(n)));
    if (batch.ApproximateSize() > (1 << 20)) {
      if (!store->db->Write({}, &batch).ok()) return false;
      batch.Clear();
    }
  }
  batch.Put(config::encode_tool_list_key(kCryptoki), config::encode_tools(tools));
  return store->db->Write({}, &batch).ok();
}

struct Result {
  double save_median_us = 0;
  double save_p99_us = 0;
  double new_tool_median_us = 0;
  double synced_save_median_us = 0;
  double rss_start_mb = 0;
  double rss_after_mb = 0;
  long reads = 0;
  bool ok = false;
};

// One size, in the calling process.
Result measure(int count, const std::filesystem::path& scratch, bool with_synced) {
  Result result;
  const auto folder = scratch / fmt::format("store-{}", count);
  if (!fill(folder, count)) return result;
  NoSyncEnv no_sync;
  std::vector<double> saves, new_tools, synced;
  bool answered = true;
  {
    auto store = config::open_checked_store({folder, &no_sync});
    if (!store) return result;
    auto repo = config::KeyValueControllerRepo::open(std::move(*store));
    if (!repo) return result;
    std::atomic<bool> running{true};
    std::atomic<long> reads{0};
    std::vector<std::jthread> readers;
    for (int r = 0; r < kReaders; ++r) {
      readers.emplace_back([&, r] {
        std::minstd_rand random(r + 1);
        while (running.load(std::memory_order_relaxed)) {
          auto found = (*repo)->get_interface_configuration(
              kCryptoki, tool_name(static_cast<int>(random() % count)));
          if (!found || !*found) answered = false;
          reads.fetch_add(1, std::memory_order_relaxed);
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    result.rss_start_mb = bench::memory_of(::getpid()).rss_mb;
    std::minstd_rand random(7);
    for (int i = 0; i < kSaves; ++i) {
      const int n = static_cast<int>(random() % count);
      const auto start = Clock::now();
      if (!(*repo)->set_interface_configuration(configuration(n + i), kCryptoki, tool_name(n))) {
        answered = false;
      }
      saves.push_back(bench::microseconds(Clock::now() - start));
    }
    result.rss_after_mb = bench::memory_of(::getpid()).rss_mb;
    // A tool not listed yet: its save writes the interface's whole tool list, as stored.
    for (int i = 0; i < 50; ++i) {
      const auto start = Clock::now();
      if (!(*repo)->set_interface_configuration(configuration(i), kCryptoki,
                                                tool_name(count + i))) {
        answered = false;
      }
      new_tools.push_back(bench::microseconds(Clock::now() - start));
    }
    running = false;
    readers.clear();
    result.reads = reads.load();
  }
  if (with_synced) {
    auto store = config::open_checked_store({folder, nullptr});
    if (!store) return result;
    config::KeyValueControllerRepo repo(std::move(*store));
    for (int i = 0; i < kSyncedSaves; ++i) {
      const auto start = Clock::now();
      if (!repo.set_interface_configuration(configuration(i), kCryptoki, tool_name(i % count))) {
        answered = false;
      }
      synced.push_back(bench::microseconds(Clock::now() - start));
    }
    result.synced_save_median_us = bench::median(synced);
  }
  const auto s = bench::figures(saves);
  result.save_median_us = s.median;
  result.save_p99_us = s.p99;
  result.new_tool_median_us = bench::median(new_tools);
  result.ok = answered;
  return result;
}

// `measure` in a child process, whose result comes back through a pipe.
Result in_child(int count, const std::filesystem::path& scratch, bool with_synced) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    const Result result = measure(count, scratch, with_synced);
    (void)!::write(pipe_ends[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  Result result;
  if (::read(pipe_ends[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) {
    result = {};
  }
  ::close(pipe_ends[0]);
  ::waitpid(child, nullptr, 0);
  return result;
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwell-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path scratch = pattern;
  const Result small = in_child(1'000, scratch, true);
  const Result large = in_child(100'000, scratch, false);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  if (!small.ok || !large.ok) {
    std::fprintf(stderr, "store_saves: a save or a read failed\n");
    return 1;
  }

  const double ratio = large.save_median_us / small.save_median_us;
  const double growth = large.rss_after_mb - large.rss_start_mb;
  std::printf("store saves: %d saves, %d readers running, sync to disk excluded\n", kSaves,
              kReaders);
  std::printf("%-34s %12s %10s %14s %10s %10s %12s\n", "configurations", "median (us)", "p99 (us)",
              "new tool (us)", "RSS start", "RSS after", "reads");
  for (const auto& [name, r] : {std::pair{"1,000 (baseline)", small}, {"100,000", large}}) {
    std::printf("%-34s %12.1f %10.1f %14.1f %9.1fM %9.1fM %12ld\n", name, r.save_median_us,
                r.save_p99_us, r.new_tool_median_us, r.rss_start_mb, r.rss_after_mb, r.reads);
  }
  std::printf("save at 100,000 / at 1,000: %.2fx (target <= %.1fx: %s)\n", ratio, kTargetRatio,
              ratio <= kTargetRatio ? "met" : "missed");
  std::printf("RSS growth at 100,000 over %d saves: %.1f MB (target <= %.0f MB: %s)\n", kSaves,
              growth, kTargetGrowthMb, growth <= kTargetGrowthMb ? "met" : "missed");
  std::printf("a save with the real sync, 1,000 configurations: median %.1f us (%.1f us without)\n",
              small.synced_save_median_us, small.save_median_us);
  std::printf(
      "(a new tool's save rewrites the interface's whole stored tool list, so it grows "
      "with that list)\n");
  return 0;
}
