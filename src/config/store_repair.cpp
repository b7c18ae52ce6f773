#include "config/store_repair.hpp"

#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>

#include "config/codec.hpp"

namespace tarnwell::config {
namespace {

using Kind = StoreRepairError::Kind;

// "<folder>.damaged-<time>", with a count added when a copy of that second exists already.
std::filesystem::path copy_name(const std::filesystem::path& folder,
                                std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const std::string base =
      fmt::format("{}.damaged-{:%Y%m%dT%H%M%SZ}", folder.filename().string(), seconds);
  std::filesystem::path copy = folder.parent_path() / base;
  std::error_code unknown;  // an unreadable name is tried anyway, and the copy says why it fails
  for (int n = 2; std::filesystem::exists(copy, unknown); ++n) {
    copy = folder.parent_path() / fmt::format("{}-{}", base, n);
  }
  return copy;
}

std::expected<std::filesystem::path, StoreRepairError> copy_aside(
    const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
  const std::filesystem::path copy = copy_name(folder, now);
  std::error_code error;
  std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove_all(copy, ignored);
    return std::unexpected(StoreRepairError{Kind::Copy, error.message(), copy});
  }
  return copy;
}

std::expected<StoreRepair, StoreRepairError> read_back(const StoreLocation& location,
                                                       const std::filesystem::path& copy) {
  auto opened = open_checked_store(location);
  if (!opened)
    return std::unexpected(StoreRepairError{Kind::ReadBack, opened.error().message, copy});
  StoreRepair kept{copy};
  std::unique_ptr<leveldb::Iterator> entry(opened->db->NewIterator(leveldb::ReadOptions()));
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
  if (!entry->status().ok()) {
    return std::unexpected(StoreRepairError{Kind::ReadBack, entry->status().ToString(), copy});
  }
  return kept;
}

}  // namespace

std::expected<StoreRepair, StoreRepairError> repair_store(
    const StoreLocation& location, std::chrono::system_clock::time_point now) {
  leveldb::Env& env = location.env ? *location.env : *leveldb::Env::Default();
  const std::string folder = location.folder.string();
  std::error_code unknown;
  if (!std::filesystem::is_directory(location.folder, unknown)) {
    return std::unexpected(StoreRepairError{Kind::Missing, "no such folder", {}});
  }
  // The store's repair takes no lock of its own; this one keeps a running instance out.
  leveldb::FileLock* lock = nullptr;
  if (const leveldb::Status locked = env.LockFile(folder + "/LOCK", &lock); !locked.ok()) {
    // The store names a refused lock "lock <file>"; any other failure is opening the file.
    const std::string text = locked.ToString();
    const bool held = text.find(": lock ") != std::string::npos;
    return std::unexpected(StoreRepairError{held ? Kind::Held : Kind::Lock, text, {}});
  }
  auto copy = copy_aside(location.folder, now);
  leveldb::Status repaired;
  if (copy) {
    leveldb::Options options;
    options.env = &env;
    repaired = leveldb::RepairDB(folder, options);
  }
  // Released before the read-back, which takes the lock as any open does.
  (void)env.UnlockFile(lock);
  if (!copy) return std::unexpected(copy.error());
  if (!repaired.ok()) {
    return std::unexpected(StoreRepairError{Kind::Repair, repaired.ToString(), *copy});
  }
  return read_back(location, *copy);
}

}  // namespace tarnwell::config
