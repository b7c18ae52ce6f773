/*
 * Wraps the files a store opens for writing, so that a test can make the disk run full while they
 * are in use. Both open calls go to the default environment first and then through wrap, which
 * puts a FillingFile around a file in scope. That wrapper gathers appends in memory and reads the
 * environment's full_ flag at each flush, so set_full also reaches files already open. The
 * environment must outlive those files, which hold a reference to it.
 */
#include "support/full_disk_env.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnwell::testing {

// Holds appended bytes until a flush, as the store's own buffered files do, so that a failing
// flush can write a part of a record.
class FillingFile : public leveldb::WritableFile {
 public:
  FillingFile(FullDiskEnv& env, std::string name, leveldb::WritableFile* inner)
      : env_(env), name_(std::move(name)), inner_(inner) {}

  leveldb::Status Append(const leveldb::Slice& data) override {
    pending_.append(data.data(), data.size());
    return leveldb::Status::OK();
  }
  leveldb::Status Flush() override {
    const bool full = env_.full_.load();
    const std::size_t size = pending_.size();
    // Half rounds down: of 7 pending bytes 3 are written, of a single byte none.
    const std::string written = full ? pending_.substr(0, size / 2) : pending_;
    pending_.clear();
    leveldb::Status status = inner_->Append(written);
    if (status.ok()) status = inner_->Flush();
    // An error of the real file comes first and is not counted. With nothing pending the flush
    // succeeds even on a full disk.
    if (!status.ok() || !full || size == 0) return status;
    ++env_.failed_flushes_;
    return leveldb::Status::IOError(name_, std::strerror(ENOSPC));
  }
  leveldb::Status Sync() override {
    if (leveldb::Status flushed = Flush(); !flushed.ok()) return flushed;
    return inner_->Sync();
  }
  leveldb::Status Close() override {
    // The inner file is closed even after a failed flush, whose error then wins.
    leveldb::Status flushed = Flush();
    leveldb::Status closed = inner_->Close();
    return flushed.ok() ? closed : flushed;
  }

 private:
  FullDiskEnv& env_;
  std::string name_;
  std::unique_ptr<leveldb::WritableFile> inner_;
  std::string pending_;
};

FullDiskEnv::FullDiskEnv(FullDiskScope scope)
    : leveldb::EnvWrapper(leveldb::Env::Default()), scope_(scope) {}

bool FullDiskEnv::in_scope(const std::string& name) const {
  return scope_ == FullDiskScope::EveryFile || name.ends_with(".log");
}

leveldb::Status FullDiskEnv::wrap(const std::string& name, leveldb::Status opened,
                                  leveldb::WritableFile** file) {
  if (opened.ok() && in_scope(name)) *file = new FillingFile(*this, name, *file);
  return opened;
}

leveldb::Status FullDiskEnv::NewWritableFile(const std::string& name,
                                             leveldb::WritableFile** file) {
  return wrap(name, target()->NewWritableFile(name, file), file);
}

leveldb::Status FullDiskEnv::NewAppendableFile(const std::string& name,
                                               leveldb::WritableFile** file) {
  return wrap(name, target()->NewAppendableFile(name, file), file);
}

}  // namespace tarnwell::testing
