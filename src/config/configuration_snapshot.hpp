#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <leveldb/db.h>

#include "config/cryptographic_interface.hpp"
#include "config/internal_interface_configuration.hpp"
#include "config/persistent_map.hpp"
#include "config/store.hpp"
#include "config/tool.hpp"

namespace tarnwell::config {

// A stored configuration as read: the record, or the decoder's reason when its value does not
// decode, so that reading it fails just as reading it from the store did.
using StoredConfiguration = std::expected<InternalInterfaceConfiguration, std::string>;

// What one interface keeps about one tool.
struct ToolEntry {
  std::shared_ptr<const StoredConfiguration> configuration;  // null when none is stored
  std::optional<std::uint64_t> position;  // its place in the tool list; none when not listed
};

// One interface's part of the store, decoded: its tool list and its configurations by exact tool.
class InterfaceEntries {
 public:
  enum class List { Absent, Unreadable, Stored };

  List list() const { return list_; }
  // Why the stored tool list does not decode, while `list()` is Unreadable.
  const std::string& list_error() const { return list_error_; }
  // The configuration stored under exactly `tool`, or null.
  const StoredConfiguration* configuration(const Tool& tool) const;
  bool listed(const Tool& tool) const;
  // The listed tools in list order.
  std::vector<Tool> tools() const;

  // This interface with `configuration` under `tool` and the tool listed (a stored list is made
  // when there was none). Not for an Unreadable list.
  InterfaceEntries with(Tool tool, InternalInterfaceConfiguration configuration) const;
  // This interface without the configuration of `tool` and, when the list is stored, without the
  // tool in it (an emptied list stays stored). Not for an Unreadable list.
  InterfaceEntries without(const Tool& tool) const;

 private:
  friend class ConfigurationSnapshot;
  List list_ = List::Absent;
  std::string list_error_;
  PersistentMap<Tool, ToolEntry> tools_;
  PersistentMap<std::uint64_t, Tool> order_;  // the listed tools by position
};

// Everything the repository keeps in a store, decoded. A changed copy shares all but the changed
// entries with the copy it was made from (a change costs O(log n) time and memory, a copy O(1));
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
