#include "config/store.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include <leveldb/options.h>

namespace tarnwell::config {
namespace {

bool numbered(std::string_view name, std::string_view suffix) {
  if (!name.ends_with(suffix) || name.size() == suffix.size()) return false;
  name.remove_suffix(suffix.size());
  return std::ranges::all_of(name, [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A file that holds records or says where they are. The lock and the store's own text log
// ("LOG", "LOG.old") hold none: a folder with only those is as good as empty.
bool is_store_file(std::string_view name) {
  return name == "CURRENT" || name.starts_with("MANIFEST-") || numbered(name, ".log") ||
         numbered(name, ".ldb") || numbered(name, ".sst");
}

enum class Folder { Fresh, Store, FilesWithoutCurrent };

Folder inspect(leveldb::Env& env, const std::string& folder) {
  std::vector<std::string> names;
  if (!env.GetChildren(folder, &names).ok()) return Folder::Fresh;
  if (std::ranges::find(names, "CURRENT") != names.end()) return Folder::Store;
  return std::ranges::any_of(names, is_store_file) ? Folder::FilesWithoutCurrent : Folder::Fresh;
}

}  // namespace

std::expected<OpenedStore, StoreOpenError> open_checked_store(const StoreLocation& location) {
  leveldb::Env& env = location.env ? *location.env : *leveldb::Env::Default();
  const std::string folder = location.folder.string();
  const Folder found = inspect(env, folder);
  if (found == Folder::FilesWithoutCurrent) {
    return std::unexpected(StoreOpenError{"the folder holds store files but no CURRENT", true});
  }
  leveldb::Options options;
  options.env = &env;
  options.paranoid_checks = true;
  options.create_if_missing = found == Folder::Fresh;
  leveldb::DB* db = nullptr;
  const leveldb::Status status = leveldb::DB::Open(options, folder, &db);
  if (!status.ok()) {
    // Missing files of an existing store are damage too, as much as bytes that fail their checks.
    const bool damaged = status.IsCorruption() || (found == Folder::Store && status.IsNotFound());
    // The store names a refused lock "lock <file>".
    const bool held = status.IsIOError() && status.ToString().find(": lock ") != std::string::npos;
    return std::unexpected(StoreOpenError{status.ToString(), damaged, held});
  }
  return OpenedStore{std::shared_ptr<leveldb::DB>(db), location};
}

std::expected<OpenedStore, std::string> open_store(const std::filesystem::path& folder) {
  auto opened = open_checked_store({folder, nullptr});
  if (!opened) return std::unexpected(std::move(opened.error().message));
  return std::move(*opened);
}

}  // namespace tarnwell::config
