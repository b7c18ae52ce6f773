#include "config/key_value_controller_repo.hpp"

#include <algorithm>

#include "base/logger.hpp"
#include "base/utf8.hpp"
#include "config/codec.hpp"

namespace tarnwell::config {

KeyValueControllerRepo::KeyValueControllerRepo(OpenedStore store)
    : store_(std::move(store.db)), location_(std::move(store.location)) {}

std::expected<void, std::string> KeyValueControllerRepo::reopen() {
  // Said once, not at each retry while the disk stays full.
  const bool first_attempt = store_ != nullptr;
  // The old handle must be gone first: it holds the store's lock.
  store_.reset();
  auto opened = open_checked_store(location_);
  if (!opened) {
    if (first_attempt) {
      logger::error(kLogTarget,
                    "Could not reopen the configuration store after a failed write, every access "
                    "fails until it can be: {}",
                    opened.error().message);
    }
    return std::unexpected(std::move(opened.error().message));
  }
  store_ = std::move(opened->db);
  return {};
}

template <class Access>
std::expected<void, ControllerRepoError> KeyValueControllerRepo::with_store(bool writes,
                                                                            Access&& access) {
  if (poisoned_.load()) return std::unexpected(ControllerRepoError::lock_poisoned());
  std::lock_guard guard(store_lock_);
  if (poisoned_.load()) return std::unexpected(ControllerRepoError::lock_poisoned());
  try {
    if (!store_) {
      if (auto reopened = reopen(); !reopened) {
        return std::unexpected(ControllerRepoError::store(std::move(reopened.error())));
      }
    }
    const leveldb::Status status = access(*store_);
    if (status.ok()) return {};
    // Records appended after a torn one would be dropped by the next open: none may follow it.
    if (writes) (void)reopen();
    return std::unexpected(ControllerRepoError::store(status.ToString()));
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
  auto done = with_store(false, [&](leveldb::DB& db) {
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

std::expected<void, ControllerRepoError> KeyValueControllerRepo::write(leveldb::WriteBatch& batch) {
  return with_store(true,
                    [&](leveldb::DB& db) { return db.Write(leveldb::WriteOptions(), &batch); });
}

void KeyValueControllerRepo::store_configured_tools(const std::vector<Tool>& tools,
                                                    CryptographicInterface interface,
                                                    leveldb::WriteBatch& batch) {
  batch.Put(encode_tool_list_key(interface), encode_tools(tools));
}

std::expected<void, ControllerRepoError> KeyValueControllerRepo::set_interface_configuration(
    InternalInterfaceConfiguration configuration, CryptographicInterface interface, Tool tool) {
  // The reader refuses such text: a tool list holding it could never be read or rewritten again.
  if (!text::is_valid_utf8(configuration.communicator_hostname) ||
      (tool && !text::is_valid_utf8(*tool))) {
    return std::unexpected(ControllerRepoError::serialization("invalid UTF-8 in string"));
  }
  leveldb::WriteBatch batch;
  batch.Put(encode_configuration_key({interface, tool}), encode_configuration(configuration));
  // From the tool list's read to the write: a save or removal in between would be lost from it.
  std::lock_guard writer_guard(writer_lock_);
  // No stored list reads as an empty one, which gets the tool added like any other.
  auto tools = KeyValueControllerRepo::get_configured_tools(interface);
  if (!tools) return std::unexpected(tools.error());
  if (std::ranges::find(*tools, tool) == tools->end()) {
    tools->push_back(std::move(tool));
    store_configured_tools(*tools, interface, batch);
  }
  return write(batch);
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
  leveldb::WriteBatch batch;
  batch.Delete(encode_configuration_key({interface, tool}));
  std::lock_guard writer_guard(writer_lock_);
  auto stored = read(encode_tool_list_key(interface));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) {
    if (auto done = write(batch); !done) return done;
    logger::error(kLogTarget,
                  "There are no tools for interface {} in the database, but "
                  "remove_configured_tool_entry was called with tool {}",
                  debug_form::debug(interface), debug_form::debug(tool));
    return {};
  }
  auto tools = decode_tools(**stored);
  if (!tools) return std::unexpected(ControllerRepoError::serialization(tools.error()));
  if (const auto found = std::ranges::find(*tools, tool); found != tools->end()) {
    tools->erase(found);
    store_configured_tools(*tools, interface, batch);
  }
  return write(batch);
}

}  // namespace tarnwell::config
