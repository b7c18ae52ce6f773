#pragma once

#include <atomic>
#include <string>

#include <leveldb/env.h>

namespace tarnwell::testing {

// Which files of a store a full disk refuses to grow.
enum class FullDiskScope { WriteAheadLog, EveryFile };

// The process's store file system with a disk that can be made full. While full, each flush of
// a file in scope that was opened through it writes only the first half of its bytes, then fails
// with "No space left on device", as write(2) does on a full disk; like the store's own files, it
// drops the unwritten rest. Everything else passes through.
class FullDiskEnv : public leveldb::EnvWrapper {
 public:
  explicit FullDiskEnv(FullDiskScope scope = FullDiskScope::WriteAheadLog);

  void set_full(bool full) { full_ = full; }
  // How many flushes failed so far.
  int failed_flushes() const { return failed_flushes_; }

  leveldb::Status NewWritableFile(const std::string& name, leveldb::WritableFile** file) override;
  leveldb::Status NewAppendableFile(const std::string& name, leveldb::WritableFile** file) override;

 private:
  friend class FillingFile;
  leveldb::Status wrap(const std::string& name, leveldb::Status opened,
                       leveldb::WritableFile** file);
  bool in_scope(const std::string& name) const;

  FullDiskScope scope_;
  std::atomic<bool> full_{false};
  std::atomic<int> failed_flushes_{0};
};

}  // namespace tarnwell::testing
