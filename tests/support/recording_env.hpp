#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <leveldb/env.h>

namespace tarnwell::testing {

// The process's store file system, watched and steered by a test:
// - it records, per file opened for writing through it, how many bytes were appended and how
//   many of them a sync has put on the disk;
// - it can be made read-only: creating, renaming or removing a file, taking the lock, and every
//   append, flush or sync then fail with "Read-only file system", as on a file system that the
//   kernel remounted read-only after an error;
// - it can hold the next sync of the write-ahead log until `release_sync` and then fail it, to
//   see what readers get while a write is under way.
class RecordingEnv : public leveldb::EnvWrapper {
 public:
  RecordingEnv();

  struct Written {
    std::uint64_t appended = 0;
    std::uint64_t synced = 0;
  };
  // Every file written so far, by name.
  std::map<std::string, Written> written() const;
  // The highest-numbered write-ahead log written so far; empty when none.
  std::string current_log() const;

  void set_read_only(bool read_only) { read_only_ = read_only; }

  // The next sync of a write-ahead log waits, from then on, until `release_sync`, then fails.
  void hold_next_log_sync();
  // Blocks until a held sync is waiting, for at most ten seconds; false when none came.
  bool await_held_sync();
  void release_sync();

  leveldb::Status NewWritableFile(const std::string& name, leveldb::WritableFile** file) override;
  leveldb::Status NewAppendableFile(const std::string& name, leveldb::WritableFile** file) override;
  leveldb::Status RemoveFile(const std::string& name) override;
  leveldb::Status RenameFile(const std::string& from, const std::string& to) override;
  leveldb::Status LockFile(const std::string& name, leveldb::FileLock** lock) override;

 private:
  friend class RecordedFile;
  leveldb::Status refusal(const std::string& name) const;
  leveldb::Status wrap(const std::string& name, leveldb::Status opened,
                       leveldb::WritableFile** file);
  void appended(const std::string& name, std::uint64_t bytes);
  leveldb::Status before_sync(const std::string& name);
  void synced(const std::string& name, std::uint64_t total);

  std::atomic<bool> read_only_{false};
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, Written> written_;
  enum class Hold { None, Armed, Waiting, Released } hold_ = Hold::None;
};

}  // namespace tarnwell::testing
