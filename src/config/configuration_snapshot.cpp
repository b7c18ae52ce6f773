/*
 * Decodes a whole store into memory, then answers lookups and makes changed copies from that.
 * Loading groups records by the interface in their key and builds the persistent maps once the
 * scan has succeeded. Changing an interface's entries through with or without returns a new object
 * and leaves the old one as it was. The two maps must agree: a listed tool's position in tools_ is
 * the key under which order_ holds that tool.
 */
#include "config/configuration_snapshot.hpp"

#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "config/codec.hpp"

namespace tarnwell::config {
namespace {

// The interface a key starts with, when its first four bytes name one.
std::optional<CryptographicInterface> key_interface(std::string_view key) {
  if (key.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  // Undoes the little-endian u32 of the encoder: 02 00 00 00 gives 2, Webauthn. A larger number
  // names no interface.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(key[i]);
  if (value > static_cast<std::uint32_t>(CryptographicInterface::Webauthn)) return std::nullopt;
  return static_cast<CryptographicInterface>(value);
}

// The tool of a configuration key, when `key` is exactly the encoding of one.
std::optional<Tool> key_tool(CryptographicInterface interface, std::string_view key) {
  // Relies on key_interface having accepted the key, which means it has at least four bytes.
  Reader reader(key.substr(4));
  auto tool = reader.optional_string();
  // Encoding again catches bytes the reader leaves over: 00 00 00 00 00 FF reads as no tool, but
  // that encodes to five bytes, so the key is refused.
  if (!tool || encode_configuration_key({interface, *tool}) != key) return std::nullopt;
  return std::move(*tool);
}

// One interface's records as they are read, before they are put into their maps.
struct Loading {
  // Empty when no list record was seen; holding an error when one was there but did not decode.
  std::optional<std::expected<std::vector<Tool>, std::string>> list;
  std::map<Tool, ToolEntry> tools;
};

}  // namespace

// Null both for an unknown tool and for one that is listed without a stored configuration.
const StoredConfiguration* InterfaceEntries::configuration(const Tool& tool) const {
  const ToolEntry* entry = tools_.find(tool);
  return entry != nullptr ? entry->configuration.get() : nullptr;
}

bool InterfaceEntries::listed(const Tool& tool) const {
  const ToolEntry* entry = tools_.find(tool);
  return entry != nullptr && entry->position.has_value();
}

std::vector<Tool> InterfaceEntries::tools() const {
  std::vector<Tool> listed;
  listed.reserve(order_.size());
  order_.for_each([&](std::uint64_t, const Tool& tool) { listed.push_back(tool); });
  return listed;
}

InterfaceEntries InterfaceEntries::with(Tool tool,
                                        InternalInterfaceConfiguration configuration) const {
  InterfaceEntries next = *this;
  ToolEntry entry;
  if (const ToolEntry* found = tools_.find(tool)) entry = *found;
  if (!entry.position) {
    const std::uint64_t* last = order_.last_key();
    // One past the last position, not the number of tools: after a removal leaves 0 and 2, the new
    // tool gets 3, where a count would give 2 and replace another tool.
    entry.position = last != nullptr ? *last + 1 : 0;
    next.order_ = order_.set(*entry.position, tool);
  }
  next.list_ = List::Stored;
  entry.configuration = std::make_shared<const StoredConfiguration>(std::move(configuration));
  // The tool is moved only here, since the lookup and order_ above still need it.
  next.tools_ = tools_.set(std::move(tool), std::move(entry));
  return next;
}

InterfaceEntries InterfaceEntries::without(const Tool& tool) const {
  const ToolEntry* found = tools_.find(tool);
  if (found == nullptr) return *this;
  InterfaceEntries next = *this;
  if (found->position) next.order_ = order_.erase(*found->position);
  // Without its configuration and out of the list, nothing is left of the tool.
  next.tools_ = tools_.erase(tool);
  return next;
}

std::expected<ConfigurationSnapshot, StoreOpenError> ConfigurationSnapshot::load(
    leveldb::DB& store) {
  std::array<Loading, 3> loading;
  leveldb::ReadOptions options;
  options.verify_checksums = true;
  // Read once, whole: caching its blocks would only push out what later opens need.
  options.fill_cache = false;
  std::unique_ptr<leveldb::Iterator> it(store.NewIterator(options));
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    // Both views are valid only until the iterator moves, so whatever is kept must be copied out
    // by the decoders.
    const std::string_view key(it->key().data(), it->key().size());
    const std::string_view value(it->value().data(), it->value().size());
    const auto interface = key_interface(key);
    if (!interface) continue;
    Loading& entries = loading[static_cast<std::size_t>(*interface)];
    if (key.size() == 4) {
      entries.list = decode_tools(value);
    } else if (auto tool = key_tool(*interface, key)) {
      entries.tools[std::move(*tool)].configuration =
          std::make_shared<const StoredConfiguration>(decode_configuration(value));
    }
  }
  // The loop ends the same way at the end of the store and on a read error. Only the status tells
  // them apart, and a partial load must not pass for a whole one.
  if (const leveldb::Status status = it->status(); !status.ok()) {
    return std::unexpected(StoreOpenError{status.ToString(), status.IsCorruption()});
  }

  ConfigurationSnapshot snapshot;
  for (std::size_t i = 0; i < loading.size(); ++i) {
    Loading& entries = loading[i];
    InterfaceEntries& kept = snapshot.interfaces_[i];
    if (entries.list && !*entries.list) {
      // The configurations are still kept below, but none of their tools counts as listed.
      kept.list_ = InterfaceEntries::List::Unreadable;
      kept.list_error_ = std::move(entries.list->error());
    } else if (entries.list) {
      kept.list_ = InterfaceEntries::List::Stored;
      std::vector<std::pair<std::uint64_t, Tool>> order;
      for (Tool& tool : **entries.list) {
        // Creates an entry when the list names a tool that has no configuration record; its
        // configuration stays null.
        ToolEntry& entry = entries.tools[tool];
        // A tool listed twice keeps its first place.
        if (entry.position) continue;
        // The size before the append is the next free position: a list A, B, A, C gives A 0, B 1
        // and C 2, without gaps and already sorted.
        entry.position = order.size();
        order.emplace_back(order.size(), std::move(tool));
      }
      kept.order_ = PersistentMap<std::uint64_t, Tool>::from_sorted(std::move(order));
    }
    // std::map iterates in key order, which from_sorted relies on. Its keys are const, so the
    // tools are copied here and only the entries are moved.
    std::vector<std::pair<Tool, ToolEntry>> tools(std::make_move_iterator(entries.tools.begin()),
                                                  std::make_move_iterator(entries.tools.end()));
    kept.tools_ = PersistentMap<Tool, ToolEntry>::from_sorted(std::move(tools));
  }
  return snapshot;
}

const InterfaceEntries& ConfigurationSnapshot::entries(CryptographicInterface interface) const {
  return interfaces_[static_cast<std::size_t>(interface)];
}

InterfaceEntries& ConfigurationSnapshot::entries(CryptographicInterface interface) {
  return interfaces_[static_cast<std::size_t>(interface)];
}

}  // namespace tarnwell::config
