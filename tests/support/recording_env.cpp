/*
 * Records how many bytes of each file were appended and synced, can refuse changes like a
 * read-only file system, and can hold one log sync and then fail it. Files opened for writing are
 * wrapped in a RecordedFile, which asks refusal before it appends, flushes or syncs, and reports
 * successful appends and syncs to the environment. lock_ guards these records and the hold state.
 * A test calls hold_next_log_sync, await_held_sync and release_sync in that order, while the
 * syncing thread waits in before_sync.
 */
#include "support/recording_env.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace tarnwell::testing {

class RecordedFile : public leveldb::WritableFile {
 public:
  RecordedFile(RecordingEnv& env, std::string name, leveldb::WritableFile* inner)
      : env_(env), name_(std::move(name)), inner_(inner) {}

  leveldb::Status Append(const leveldb::Slice& data) override {
    if (leveldb::Status refused = env_.refusal(name_); !refused.ok()) return refused;
    leveldb::Status status = inner_->Append(data);
    if (status.ok()) {
      size_ += data.size();
      env_.appended(name_, data.size());
    }
    return status;
  }
  leveldb::Status Flush() override {
    if (leveldb::Status refused = env_.refusal(name_); !refused.ok()) return refused;
    return inner_->Flush();
  }
  leveldb::Status Sync() override {
    if (leveldb::Status refused = env_.refusal(name_); !refused.ok()) return refused;
    // A held sync returns here with its error, so it reaches neither the real file nor the synced
    // count.
    if (leveldb::Status held = env_.before_sync(name_); !held.ok()) return held;
    leveldb::Status status = inner_->Sync();
    if (status.ok()) env_.synced(name_, size_);
    return status;
  }
  // Not subject to refusal: a file can still be closed while the environment is read-only.
  leveldb::Status Close() override { return inner_->Close(); }

 private:
  RecordingEnv& env_;
  std::string name_;
  std::unique_ptr<leveldb::WritableFile> inner_;
  std::uint64_t size_ = 0;
};

RecordingEnv::RecordingEnv() : leveldb::EnvWrapper(leveldb::Env::Default()) {}

std::map<std::string, RecordingEnv::Written> RecordingEnv::written() const {
  std::lock_guard guard(lock_);
  return written_;
}

std::string RecordingEnv::current_log() const {
  std::lock_guard guard(lock_);
  // Stays empty when no log was opened. By length "1000000.log" beats "999999.log", though it
  // sorts before it as text.
  std::string log;
  for (const auto& [name, _] : written_) {
    // Numbers of one store have the same width only by chance: compare by length first.
    if (name.ends_with(".log") &&
        (name.size() > log.size() || (name.size() == log.size() && name > log))) {
      log = name;
    }
  }
  return log;
}

void RecordingEnv::hold_next_log_sync() {
  std::lock_guard guard(lock_);
  hold_ = Hold::Armed;
}

bool RecordingEnv::await_held_sync() {
  std::unique_lock guard(lock_);
  // Returns true at once when the sync is already waiting, and false after 10 s without one.
  return changed_.wait_for(guard, std::chrono::seconds(10),
                           [this] { return hold_ == Hold::Waiting; });
}

void RecordingEnv::release_sync() {
  std::lock_guard guard(lock_);
  // Released before a sync has arrived, the hold is lost: before_sync no longer finds it armed and
  // lets the sync through.
  hold_ = Hold::Released;
  changed_.notify_all();
}

leveldb::Status RecordingEnv::refusal(const std::string& name) const {
  if (!read_only_) return leveldb::Status::OK();
  return leveldb::Status::IOError(name, std::strerror(EROFS));
}

leveldb::Status RecordingEnv::wrap(const std::string& name, leveldb::Status opened,
                                   leveldb::WritableFile** file) {
  if (!opened.ok()) return opened;
  {
    std::lock_guard guard(lock_);
    // Creates the entry if there is none, so a file that was opened but not written to is listed
    // too; a reopened file keeps its counts.
    written_[name];
  }
  *file = new RecordedFile(*this, name, *file);
  return opened;
}

void RecordingEnv::appended(const std::string& name, std::uint64_t bytes) {
  std::lock_guard guard(lock_);
  written_[name].appended += bytes;
}

leveldb::Status RecordingEnv::before_sync(const std::string& name) {
  std::unique_lock guard(lock_);
  if (!name.ends_with(".log") || hold_ != Hold::Armed) return leveldb::Status::OK();
  // Leaving Armed here limits the hold to one sync: another log synced meanwhile passes.
  hold_ = Hold::Waiting;
  changed_.notify_all();
  // The wait gives up lock_, so other files go on being recorded. It has no time limit and lasts
  // until release_sync is called.
  changed_.wait(guard, [this] { return hold_ == Hold::Released; });
  hold_ = Hold::None;
  return leveldb::Status::IOError(name, "the held sync failed");
}

void RecordingEnv::synced(const std::string& name, std::uint64_t total) {
  std::lock_guard guard(lock_);
  // Set, not added, since total already counts from the file's opening: 100 bytes, a sync, 50 more
  // and a sync give 150.
  written_[name].synced = total;
}

leveldb::Status RecordingEnv::NewWritableFile(const std::string& name,
                                              leveldb::WritableFile** file) {
  if (leveldb::Status refused = refusal(name); !refused.ok()) return refused;
  return wrap(name, target()->NewWritableFile(name, file), file);
}

leveldb::Status RecordingEnv::NewAppendableFile(const std::string& name,
                                                leveldb::WritableFile** file) {
  if (leveldb::Status refused = refusal(name); !refused.ok()) return refused;
  return wrap(name, target()->NewAppendableFile(name, file), file);
}

leveldb::Status RecordingEnv::RemoveFile(const std::string& name) {
  if (leveldb::Status refused = refusal(name); !refused.ok()) return refused;
  return target()->RemoveFile(name);
}

leveldb::Status RecordingEnv::RenameFile(const std::string& from, const std::string& to) {
  if (leveldb::Status refused = refusal(to); !refused.ok()) return refused;
  return target()->RenameFile(from, to);
}

leveldb::Status RecordingEnv::LockFile(const std::string& name, leveldb::FileLock** lock) {
  if (leveldb::Status refused = refusal(name); !refused.ok()) return refused;
  return target()->LockFile(name, lock);
}

}  // namespace tarnwell::testing
