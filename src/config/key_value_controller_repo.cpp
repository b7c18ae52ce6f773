#include "config/key_value_controller_repo.hpp"

#include <algorithm>

#include "base/logger.hpp"
#include "base/utf8.hpp"
#include "config/codec.hpp"

namespace tarnwell::config {

std::expected<std::shared_ptr<leveldb::DB>, std::string> open_store(
    const std::filesystem::path& path) {
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* db = nullptr;
  const leveldb::Status status = leveldb::DB::Open(options, path.string(), &db);
  if (!status.ok()) return std::unexpected(status.ToString());
  return std::shared_ptr<leveldb::DB>(db);
}

KeyValueControllerRepo::KeyValueControllerRepo(std::shared_ptr<leveldb::DB> store)
    : store_(std::move(store)) {}

template <class Access>
std::expected<void, ControllerRepoError> KeyValueControllerRepo::with_store(Access&& access) {
  if (poisoned_.load()) return std::unexpected(ControllerRepoError::lock_poisoned());
  std::lock_guard guard(store_lock_);
  if (poisoned_.load()) return std::unexpected(ControllerRepoError::lock_poisoned());
  try {
    const leveldb::Status status = access(*store_);
    if (!status.ok()) return std::unexpected(ControllerRepoError::store(status.ToString()));
    return {};
  } catch (...) {
    // Whatever the store was doing may be half done; nothing may use it again.
    poisoned_.store(true);
    return std::unexpected(ControllerRepoError::lock_poisoned());
  }
}

std::expected<std::optional<std::string>, ControllerRepoError> KeyValueControllerRepo::read(
    const std::string& key) {
  std::string value;
  bool found = true;
  auto done = with_store([&](leveldb::DB& db) {
    leveldb::Status s = db.Get(leveldb::ReadOptions(), key, &value);
    if (s.IsNotFound()) {
      found = false;
      return leveldb::Status::OK();
    }
    return s;
  });
  if (!done) return std::unexpected(done.error());
  if (!found) return std::optional<std::string>();
  return std::optional<std::string>(std::move(value));
}

std::expected<void, ControllerRepoError> KeyValueControllerRepo::insert(const std::string& key,
                                                                        const std::string& value) {
  return with_store([&](leveldb::DB& db) { return db.Put(leveldb::WriteOptions(), key, value); });
}

std::expected<void, ControllerRepoError> KeyValueControllerRepo::remove(const std::string& key) {
  return with_store([&](leveldb::DB& db) { return db.Delete(leveldb::WriteOptions(), key); });
}

std::expected<void, ControllerRepoError> KeyValueControllerRepo::store_configured_tools(
    const std::vector<Tool>& tools, CryptographicInterface interface) {
  return insert(encode_tool_list_key(interface), encode_tools(tools));
}

std::expected<void, ControllerRepoError> KeyValueControllerRepo::set_interface_configuration(
    InternalInterfaceConfiguration configuration, CryptographicInterface interface, Tool tool) {
  // The reader refuses such text: a tool list holding it could never be read or rewritten again.
  if (!text::is_valid_utf8(configuration.communicator_hostname) ||
      (tool && !text::is_valid_utf8(*tool))) {
    return std::unexpected(ControllerRepoError::serialization("invalid UTF-8 in string"));
  }
  const std::string key = encode_configuration_key({interface, tool});
  const std::string value = encode_configuration(configuration);
  // From the configuration's write to its tool list's: a removal of the same tool in between
  // would leave the configuration stored but unlisted for good.
  std::lock_guard writer_guard(writer_lock_);
  if (auto done = insert(key, value); !done) return done;

  // No stored list reads as an empty one, which gets the tool added like any other.
  auto tools = KeyValueControllerRepo::get_configured_tools(interface);
  if (!tools) return std::unexpected(tools.error());
  if (std::ranges::find(*tools, tool) != tools->end()) return {};
  tools->push_back(std::move(tool));
  return store_configured_tools(*tools, interface);
}

std::expected<std::optional<InternalInterfaceConfiguration>, ControllerRepoError>
KeyValueControllerRepo::get_interface_configuration(CryptographicInterface interface, Tool tool) {
  auto stored = read(encode_configuration_key({interface, std::move(tool)}));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::optional<InternalInterfaceConfiguration>();
  auto decoded = decode_configuration(**stored);
  if (!decoded) return std::unexpected(ControllerRepoError::serialization(decoded.error()));
  return std::optional(std::move(*decoded));
}

std::expected<std::vector<Tool>, ControllerRepoError> KeyValueControllerRepo::get_configured_tools(
    CryptographicInterface interface) {
  auto stored = read(encode_tool_list_key(interface));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::vector<Tool>();
  auto tools = decode_tools(**stored);
  if (!tools) return std::unexpected(ControllerRepoError::serialization(tools.error()));
  return std::move(*tools);
}

std::expected<void, ControllerRepoError> KeyValueControllerRepo::remove_interface_configuration(
    CryptographicInterface interface, Tool tool) {
  const std::string key = encode_configuration_key({interface, tool});
  std::lock_guard writer_guard(writer_lock_);
  if (auto done = remove(key); !done) return done;

  auto stored = read(encode_tool_list_key(interface));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) {
    logger::error(kLogTarget,
                  "There are no tools for interface {} in the database, but "
                  "remove_configured_tool_entry was called with tool {}",
                  debug_form::debug(interface), debug_form::debug(tool));
    return {};
  }
  auto tools = decode_tools(**stored);
  if (!tools) return std::unexpected(ControllerRepoError::serialization(tools.error()));
  const auto found = std::ranges::find(*tools, tool);
  if (found == tools->end()) return {};
  tools->erase(found);
  return store_configured_tools(*tools, interface);
}

}  // namespace tarnwell::config
