#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <leveldb/db.h>
#include <leveldb/env.h>

namespace tarnwell::config {

// Where a store lives and what it runs on: enough to open it again after a failed write.
struct StoreLocation {
  std::filesystem::path folder;
  // The store's file-system access; the process's default when null. Must outlive every handle.
  leveldb::Env* env = nullptr;
};

// An open store: its handle and its location. The handle is meant to have one holder (the
// repository); a copy kept elsewhere holds the store's lock and stops it from being reopened.
struct OpenedStore {
  std::shared_ptr<leveldb::DB> db;
  StoreLocation location;
};

// Why a store could not be opened: its own error text, and whether what is on disk is damaged
// (which `repair_store` can mend) rather than held, unreadable or out of space.
struct StoreOpenError {
  std::string message;
  bool damaged = false;
  bool held = false;  // another process holds the store's lock
};

// Opens the store in `location.folder` with every check the store offers (a torn or altered
// record in its log refuses the open rather than being dropped). Creates a new store only when
// the folder is missing or holds no store files; a folder with store files but no "CURRENT" is
// damaged and left untouched. The store is held exclusively by this process: opening it while
// another holds it fails.
std::expected<OpenedStore, StoreOpenError> open_checked_store(const StoreLocation& location);

// `open_checked_store` on the default file system, with the store's own error text alone.
std::expected<OpenedStore, std::string> open_store(const std::filesystem::path& folder);

}  // namespace tarnwell::config
