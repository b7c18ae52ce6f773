#include "config/configuration_snapshot.hpp"

#include <memory>
#include <string_view>

#include "config/codec.hpp"

namespace tarnwell::config {
namespace {

// The interface a key starts with, when its first four bytes name one.
std::optional<CryptographicInterface> key_interface(std::string_view key) {
  if (key.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(key[i]);
  if (value > static_cast<std::uint32_t>(CryptographicInterface::Webauthn)) return std::nullopt;
  return static_cast<CryptographicInterface>(value);
}

// The tool of a configuration key, when `key` is exactly the encoding of one.
std::optional<Tool> key_tool(CryptographicInterface interface, std::string_view key) {
  Reader reader(key.substr(4));
  auto tool = reader.optional_string();
  if (!tool || encode_configuration_key({interface, *tool}) != key) return std::nullopt;
  return std::move(*tool);
}

}  // namespace

std::expected<ConfigurationSnapshot, StoreOpenError> ConfigurationSnapshot::load(
    leveldb::DB& store) {
  ConfigurationSnapshot snapshot;
  leveldb::ReadOptions options;
  options.verify_checksums = true;
  // Read once, whole: caching its blocks would only push out what later opens need.
  options.fill_cache = false;
  std::unique_ptr<leveldb::Iterator> it(store.NewIterator(options));
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    const std::string_view key(it->key().data(), it->key().size());
    const std::string_view value(it->value().data(), it->value().size());
    const auto interface = key_interface(key);
    if (!interface) continue;
    InterfaceEntries& entries = snapshot.entries(*interface);
    if (key.size() == 4) {
      entries.tools = decode_tools(value);
    } else if (auto tool = key_tool(*interface, key)) {
      entries.configurations.insert_or_assign(std::move(*tool), decode_configuration(value));
    }
  }
  if (const leveldb::Status status = it->status(); !status.ok()) {
    return std::unexpected(StoreOpenError{status.ToString(), status.IsCorruption()});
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
