#pragma once

#include <array>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <leveldb/db.h>

#include "config/cryptographic_interface.hpp"
#include "config/internal_interface_configuration.hpp"
#include "config/store.hpp"
#include "config/tool.hpp"

namespace tarnwell::config {

// One interface's part of the store, decoded: its tool list (absent when none is stored) and its
// configurations by exact tool. A stored value that does not decode is kept as the decoder's
// reason, so that reading it fails just as reading it from the store did.
struct InterfaceEntries {
  std::optional<std::expected<std::vector<Tool>, std::string>> tools;
  std::map<Tool, std::expected<InternalInterfaceConfiguration, std::string>> configurations;
};

// Everything the repository keeps in a store, decoded once. Copied and changed for each write;
// a published copy is never changed again, so readers share it without a lock.
class ConfigurationSnapshot {
 public:
  // Reads every record of `store`, each checked against its checksum. Keys that are not exactly a
  // configuration's or a tool list's encoding are skipped (no lookup could ever reach them). The
  // store's error when reading fails part-way, damaged when a record or table failed its check.
  static std::expected<ConfigurationSnapshot, StoreOpenError> load(leveldb::DB& store);

  const InterfaceEntries& entries(CryptographicInterface interface) const;
  InterfaceEntries& entries(CryptographicInterface interface);

 private:
  std::array<InterfaceEntries, 3> interfaces_;
};

}  // namespace tarnwell::config
