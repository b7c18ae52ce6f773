#include "config/store_repair.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>

#include "config/codec.hpp"
#include "config/configuration_snapshot.hpp"

namespace tarnwell::config {
namespace {

namespace fs = std::filesystem;
using Kind = StoreRepairError::Kind;

// Put in the working copy once its repair was read back: wherever the folder is found later, it
// is a finished repair.
constexpr const char* kRepairedMark = "REPAIRED";

// The names a repair uses beside the store.
struct Places {
  fs::path store;
  fs::path note;      // names the untouched copy of the repair under way
  fs::path working;   // the copy that is checked, then repaired
  fs::path replaced;  // the store as it was, while replacing without an exchange of names
  explicit Places(const fs::path& folder)
      : store(folder),
        note(sibling(folder, ".repair")),
        working(sibling(folder, ".repairing")),
        replaced(sibling(folder, ".replaced")) {}
  static fs::path sibling(const fs::path& folder, std::string_view suffix) {
    return folder.parent_path() / (folder.filename().string() + std::string(suffix));
  }
};

std::string system_error(const std::string& what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

// Flushes a file or folder to the disk.
std::expected<void, std::string> flush(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error(path.string()));
  const int synced = ::fsync(fd);
  const std::string error = synced != 0 ? system_error(path.string()) : std::string();
  ::close(fd);
  if (synced != 0) return std::unexpected(error);
  return {};
}

// Copies the store folder `from` to the new folder `to`, each file flushed, then each folder.
// The store's folder holds regular files and folders (the store's own repair keeps what it drops
// in "lost"); anything else is refused.
std::expected<void, std::string> copy_folder(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directory(to, error);
  if (error) return std::unexpected(fmt::format("{}: {}", to.string(), error.message()));
  for (const auto& entry : fs::directory_iterator(from, error)) {
    const fs::path target = to / entry.path().filename();
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      if (auto copied = copy_folder(entry.path(), target); !copied) return copied;
      continue;
    }
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) {
      return std::unexpected(fmt::format("{} is not a regular file", entry.path().string()));
    }
    fs::copy_file(entry.path(), target, error);
    if (error) return std::unexpected(fmt::format("{}: {}", target.string(), error.message()));
    if (auto flushed = flush(target); !flushed) return flushed;
  }
  if (error) return std::unexpected(fmt::format("{}: {}", from.string(), error.message()));
  return flush(to);
}

std::expected<void, std::string> rename_flushed(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(
        system_error(fmt::format("renaming {} to {}", from.string(), to.string())));
  }
  return flush(to.parent_path());
}

std::expected<void, std::string> remove_flushed(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return std::unexpected(fmt::format("{}: {}", path.string(), error.message()));
  return flush(path.parent_path());
}

std::expected<void, std::string> write_flushed(const fs::path& file, const std::string& text) {
  const fs::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << text;
    if (!out.flush())
      return std::unexpected(fmt::format("{}: cannot be written", partial.string()));
  }
  if (auto flushed = flush(partial); !flushed) return flushed;
  return rename_flushed(partial, file);
}

bool is_there(const fs::path& path) {
  std::error_code unknown;
  return fs::exists(path, unknown);
}

// "<folder>.damaged-<time>", with a count added when a copy of that second exists already.
fs::path copy_name(const fs::path& folder, std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const std::string base =
      fmt::format("{}.damaged-{:%Y%m%dT%H%M%SZ}", folder.filename().string(), seconds);
  fs::path copy = folder.parent_path() / base;
  for (int n = 2; is_there(copy) || is_there(copy.string() + ".partial"); ++n) {
    copy = folder.parent_path() / fmt::format("{}-{}", base, n);
  }
  return copy;
}

// The untouched copy a note names, when there is a note.
std::optional<fs::path> noted_copy(const Places& places) {
  std::ifstream in(places.note);
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return std::nullopt;
  return places.store.parent_path() / name;
}

// Copies of an earlier run cut short while they were written.
std::expected<void, std::string> remove_partial_copies(const Places& places) {
  const std::string prefix = places.store.filename().string() + ".damaged-";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(places.store.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".partial")) {
      if (auto removed = remove_flushed(entry.path()); !removed) return removed;
    }
  }
  return {};
}

struct Counts {
  std::size_t configurations = 0;
  std::size_t tool_lists = 0;
  std::size_t unreadable = 0;
};

std::expected<Counts, std::string> count(leveldb::DB& db) {
  Counts kept;
  std::unique_ptr<leveldb::Iterator> entry(db.NewIterator(leveldb::ReadOptions()));
  for (entry->SeekToFirst(); entry->Valid(); entry->Next()) {
    const std::string_view value(entry->value().data(), entry->value().size());
    // Tool-list keys are exactly 4 bytes, configuration keys longer.
    const bool list = entry->key().size() == 4;
    const bool readable =
        list ? decode_tools(value).has_value() : decode_configuration(value).has_value();
    if (!readable) {
      ++kept.unreadable;
    } else if (list) {
      ++kept.tool_lists;
    } else {
      ++kept.configurations;
    }
  }
  if (!entry->status().ok()) return std::unexpected(entry->status().ToString());
  return kept;
}

enum class Check { Sound, Damaged };

// Opens the store in `folder` and reads every record with its checksum, as start-up does.
std::expected<Check, std::string> check(const StoreLocation& location) {
  auto opened = open_checked_store(location);
  if (!opened) {
    if (opened.error().damaged) return Check::Damaged;
    return std::unexpected(std::move(opened.error().message));
  }
  auto loaded = ConfigurationSnapshot::load(*opened->db);
  if (!loaded) {
    if (loaded.error().damaged) return Check::Damaged;
    return std::unexpected(std::move(loaded.error().message));
  }
  return Check::Sound;
}

// Takes the lock of the store in `folder`, refusing while another process holds it.
class StoreLock {
 public:
  StoreLock(leveldb::Env& env, const fs::path& folder) : env_(env) {
    status_ = env.LockFile((folder / "LOCK").string(), &lock_);
  }
  ~StoreLock() {
    if (lock_ != nullptr) (void)env_.UnlockFile(lock_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  const leveldb::Status& status() const { return status_; }

 private:
  leveldb::Env& env_;
  leveldb::FileLock* lock_ = nullptr;
  leveldb::Status status_;
};

class Repair {
 public:
  Repair(const StoreLocation& location, std::chrono::system_clock::time_point now,
         const std::function<void(RepairStep)>& on_step)
      : location_(location),
        env_(location.env ? *location.env : *leveldb::Env::Default()),
        places_(location.folder),
        now_(now),
        on_step_(on_step) {}

  std::expected<StoreRepair, StoreRepairError> run() {
    const auto copy = noted_copy(places_);
    // An interrupted replacement without an exchange of names may have left no store folder.
    if (copy && !is_there(places_.store) && is_there(places_.working / kRepairedMark)) {
      if (::rename(places_.working.c_str(), places_.store.c_str()) != 0) {
        return fail(Kind::Repair, system_error("putting the repaired store in place"), *copy);
      }
    }
    std::error_code unknown;
    if (!fs::is_directory(places_.store, unknown)) {
      return std::unexpected(StoreRepairError{Kind::Missing, "no such folder", {}});
    }
    // The store's repair takes no lock of its own; this one keeps a running instance out.
    StoreLock lock(env_, places_.store);
    if (!lock.status().ok()) {
      // The store names a refused lock "lock <file>"; any other failure is opening the file.
      const std::string text = lock.status().ToString();
      const bool held = text.find(": lock ") != std::string::npos;
      return std::unexpected(StoreRepairError{held ? Kind::Held : Kind::Lock, text, {}});
    }
    if (copy) return resume(*copy);
    if (auto cleared = clear_leftovers(); !cleared) return fail(Kind::Copy, cleared.error(), {});
    step(RepairStep::CopyingStore);
    const fs::path made = copy_name(places_.store, now_);
    const fs::path partial = made.string() + ".partial";
    auto copied = copy_folder(places_.store, partial);
    if (copied) copied = rename_flushed(partial, made);
    if (!copied) {
      std::error_code ignored;
      fs::remove_all(partial, ignored);
      return fail(Kind::Copy, copied.error(), made);
    }
    if (auto noted = write_flushed(places_.note, made.filename().string() + "\n"); !noted) {
      return fail(Kind::Repair, noted.error(), made);
    }
    return from_copy(made, false);
  }

 private:
  void step(RepairStep s) {
    if (on_step_) on_step_(s);
  }

  std::expected<StoreRepair, StoreRepairError> fail(Kind kind, std::string message, fs::path copy) {
    return std::unexpected(StoreRepairError{kind, std::move(message), std::move(copy)});
  }

  // Without a note nothing of a run is in use: a working copy or a half-written copy is waste.
  std::expected<void, std::string> clear_leftovers() {
    if (auto removed = remove_partial_copies(places_); !removed) return removed;
    if (is_there(places_.working)) return remove_flushed(places_.working);
    return {};
  }

  std::expected<StoreRepair, StoreRepairError> resume(const fs::path& copy) {
    if (is_there(places_.store / kRepairedMark)) return finish(copy, true);
    if (is_there(places_.working / kRepairedMark)) return replace(copy, true);
    if (!is_there(copy)) {
      return fail(Kind::Repair,
                  fmt::format("the untouched copy {} that {} names is missing", copy.string(),
                              places_.note.string()),
                  copy);
    }
    if (is_there(places_.working)) {
      if (auto removed = remove_flushed(places_.working); !removed) {
        return fail(Kind::Repair, removed.error(), copy);
      }
    }
    return from_copy(copy, true);
  }

  std::expected<StoreRepair, StoreRepairError> from_copy(const fs::path& copy, bool resumed) {
    const StoreLocation working{places_.working, location_.env};
    step(RepairStep::CheckingCopy);
    auto copied = copy_folder(copy, places_.working);
    if (!copied) return fail(Kind::Repair, copied.error(), copy);
    auto checked = check(working);
    if (auto removed = remove_flushed(places_.working); !removed) {
      return fail(Kind::Repair, removed.error(), copy);
    }
    if (!checked) return fail(Kind::Repair, checked.error(), copy);
    if (*checked == Check::Sound) {
      // Nothing to mend: the store stays as it is, and so does everything beside it.
      std::error_code error;
      fs::remove_all(copy, error);
      fs::remove(places_.note, error);
      if (error) return fail(Kind::Repair, error.message(), {});
      if (auto flushed = flush(places_.store.parent_path()); !flushed) {
        return fail(Kind::Repair, flushed.error(), {});
      }
      StoreRepair sound{true, resumed, {}};
      return sound;
    }

    step(RepairStep::CopyingWorkingCopy);
    if (auto again = copy_folder(copy, places_.working); !again) {
      return fail(Kind::Repair, again.error(), copy);
    }
    step(RepairStep::Repairing);
    leveldb::Options options;
    options.env = &env_;
    if (const leveldb::Status repaired = leveldb::RepairDB(places_.working.string(), options);
        !repaired.ok()) {
      return fail(Kind::Repair, repaired.ToString(), copy);
    }
    step(RepairStep::ReadingBack);
    Counts counts;
    {
      auto opened = open_checked_store(working);
      if (!opened) return fail(Kind::ReadBack, opened.error().message, copy);
      auto loaded = ConfigurationSnapshot::load(*opened->db);
      if (!loaded) return fail(Kind::ReadBack, loaded.error().message, copy);
      auto counted = count(*opened->db);
      if (!counted) return fail(Kind::ReadBack, counted.error(), copy);
      counts = *counted;
    }
    // The counts go with the repaired folder, for a rerun that only finishes the replacement.
    if (auto marked = write_flushed(
            places_.working / kRepairedMark,
            fmt::format("{} {} {}\n", counts.configurations, counts.tool_lists, counts.unreadable));
        !marked) {
      return fail(Kind::Repair, marked.error(), copy);
    }
    return replace(copy, resumed);
  }

  std::expected<StoreRepair, StoreRepairError> replace(const fs::path& copy, bool resumed) {
    step(RepairStep::Replacing);
    // Held until the end, so that no instance starts on the repaired store before it is whole.
    StoreLock working_lock(env_, places_.working);
    const fs::path parent = places_.store.parent_path();
    if (::renameat2(AT_FDCWD, places_.working.c_str(), AT_FDCWD, places_.store.c_str(),
                    RENAME_EXCHANGE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) {
        return fail(Kind::Repair, system_error("exchanging the store and its repaired copy"), copy);
      }
      // A file system without exchange: two renames, which a rerun completes when cut between.
      if (::rename(places_.store.c_str(), places_.replaced.c_str()) != 0 ||
          ::rename(places_.working.c_str(), places_.store.c_str()) != 0) {
        return fail(Kind::Repair, system_error("putting the repaired store in place"), copy);
      }
    }
    if (auto flushed = flush(parent); !flushed) return fail(Kind::Repair, flushed.error(), copy);
    return finish(copy, resumed);
  }

  // The repaired store is in place: the old one (kept whole in `copy`) and the notes go.
  std::expected<StoreRepair, StoreRepairError> finish(const fs::path& copy, bool resumed) {
    step(RepairStep::CleaningUp);
    StoreRepair done{false, resumed, copy};
    std::ifstream(places_.store / kRepairedMark) >> done.configurations >> done.tool_lists >>
        done.unreadable;
    for (const fs::path& leftover : {places_.working, places_.replaced}) {
      if (!is_there(leftover)) continue;
      if (auto removed = remove_flushed(leftover); !removed) {
        return fail(Kind::Repair, removed.error(), copy);
      }
    }
    std::error_code error;
    fs::remove(places_.store / kRepairedMark, error);
    if (!error) fs::remove(places_.note, error);
    if (error) return fail(Kind::Repair, error.message(), copy);
    if (auto flushed = flush(places_.store.parent_path()); !flushed) {
      return fail(Kind::Repair, flushed.error(), copy);
    }
    return done;
  }

  const StoreLocation& location_;
  leveldb::Env& env_;
  Places places_;
  std::chrono::system_clock::time_point now_;
  const std::function<void(RepairStep)>& on_step_;
};

}  // namespace

std::expected<StoreRepair, StoreRepairError> repair_store(
    const StoreLocation& location, std::chrono::system_clock::time_point now,
    const std::function<void(RepairStep)>& on_step) {
  return Repair(location, now, on_step).run();
}

}  // namespace tarnwell::config
