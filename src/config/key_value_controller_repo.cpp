#include "config/key_value_controller_repo.hpp"

#include <algorithm>

#include "base/logger.hpp"
#include "base/utf8.hpp"
#include "config/codec.hpp"
#include "config/store_write_reason.hpp"

namespace tarnwell::config {

KeyValueControllerRepo::KeyValueControllerRepo(OpenedStore store)
    : store_(std::move(store.db)), location_(std::move(store.location)) {
  std::lock_guard guard(store_lock_);
  (void)load();
}

std::expected<std::shared_ptr<KeyValueControllerRepo>, StoreOpenError> KeyValueControllerRepo::open(
    OpenedStore store) {
  auto repo = std::make_shared<KeyValueControllerRepo>(std::move(store));
  std::lock_guard guard(repo->store_lock_);
  if (!repo->fresh_) return std::unexpected(std::move(repo->load_error_));
  return repo;
}

std::expected<void, std::string> KeyValueControllerRepo::load() {
  auto loaded = ConfigurationSnapshot::load(*store_);
  if (!loaded) {
    // The copy read before, if any, is still what was last saved: reads go on answering it.
    fresh_ = false;
    load_error_ = loaded.error();
    return std::unexpected(std::move(loaded.error().message));
  }
  snapshot_.publish(std::move(*loaded));
  fresh_ = true;
  return {};
}

std::expected<void, std::string> KeyValueControllerRepo::reopen() {
  // Said once, not at each retry while the disk stays full.
  const bool first_attempt = store_ != nullptr;
  // The old handle must be gone first: it holds the store's lock.
  store_.reset();
  fresh_ = false;
  auto opened = open_checked_store(location_);
  if (!opened) {
    if (first_attempt) {
      logger::error(kLogTarget,
                    "Could not reopen the configuration store after a failed write; saves fail "
                    "until it can be, reads answer what was saved before: {}",
                    opened.error().message);
    }
    return std::unexpected(std::move(opened.error().message));
  }
  store_ = std::move(opened->db);
  return load();
}

std::expected<void, std::string> KeyValueControllerRepo::make_ready() {
  if (!store_) return reopen();
  if (!fresh_) return load();
  return {};
}

template <class Access>
std::expected<void, ControllerRepoError> KeyValueControllerRepo::with_store(bool writes,
                                                                            Access&& access) {
  if (poisoned_.load()) return std::unexpected(ControllerRepoError::lock_poisoned());
  std::lock_guard guard(store_lock_);
  if (poisoned_.load()) return std::unexpected(ControllerRepoError::lock_poisoned());
  const auto refused = [&](std::string text) {
    auto error = ControllerRepoError::store(text);
    if (!writes) return error;
    return std::move(error).with_reason(store_write_reason(text, location_.folder));
  };
  try {
    // A write needs the store open and its copy read from it since: a write built on an older
    // copy could drop from a tool list what a write reported as failed had stored.
    if (auto ready = make_ready(); !ready)
      return std::unexpected(refused(std::move(ready.error())));
    const leveldb::Status status = access(*store_);
    if (status.ok()) return {};
    // Records appended after a torn one would be dropped by the next open: none may follow it.
    if (writes) (void)reopen();
    return std::unexpected(refused(status.ToString()));
  } catch (...) {
    // Whatever the store was doing may be half done; nothing may use it again.
    poisoned_.store(true);
    return std::unexpected(ControllerRepoError::lock_poisoned());
  }
}

template <class Use>
auto KeyValueControllerRepo::read(Use&& use)
    -> decltype(use(std::declval<const ConfigurationSnapshot&>())) {
  if (poisoned_.load()) return std::unexpected(ControllerRepoError::lock_poisoned());
  auto found = snapshot_.read([&](const ConfigurationSnapshot* snapshot) {
    return snapshot != nullptr ? std::optional(use(*snapshot)) : std::nullopt;
  });
  if (found) return std::move(*found);
  // Rare: the store's contents have not been read yet.
  if (auto ready = with_store(false, [](leveldb::DB&) { return leveldb::Status::OK(); }); !ready) {
    return std::unexpected(ready.error());
  }
  found = snapshot_.read([&](const ConfigurationSnapshot* snapshot) {
    return snapshot != nullptr ? std::optional(use(*snapshot)) : std::nullopt;
  });
  if (found) return std::move(*found);
  return std::unexpected(ControllerRepoError::store("the store's contents could not be read"));
}

std::expected<ConfigurationSnapshot, ControllerRepoError> KeyValueControllerRepo::base() {
  return read(
      [](const ConfigurationSnapshot& snapshot)
          -> std::expected<ConfigurationSnapshot, ControllerRepoError> { return snapshot; });
}

std::expected<void, ControllerRepoError> KeyValueControllerRepo::write(leveldb::WriteBatch& batch,
                                                                       ConfigurationSnapshot next) {
  return with_store(true, [&](leveldb::DB& db) {
    // Answered as saved only once it is on the disk: a crash or a disk error right after the
    // answer must not take it.
    leveldb::WriteOptions options;
    options.sync = true;
    leveldb::Status status = db.Write(options, &batch);
    if (status.ok()) snapshot_.publish(std::move(next));
    return status;
  });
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
  auto next = base();
  if (!next) return std::unexpected(next.error());
  InterfaceEntries& entries = next->entries(interface);
  if (entries.list() == InterfaceEntries::List::Unreadable) {
    return std::unexpected(ControllerRepoError::serialization(entries.list_error()));
  }
  // No stored list reads as an empty one, which gets the tool added like any other.
  const bool listed = entries.listed(tool);
  entries = entries.with(std::move(tool), std::move(configuration));
  if (!listed) store_configured_tools(entries.tools(), interface, batch);
  return write(batch, std::move(*next));
}

std::expected<std::optional<InternalInterfaceConfiguration>, ControllerRepoError>
KeyValueControllerRepo::get_interface_configuration(CryptographicInterface interface, Tool tool) {
  using Answer = std::expected<std::optional<InternalInterfaceConfiguration>, ControllerRepoError>;
  return read([&](const ConfigurationSnapshot& snapshot) -> Answer {
    const StoredConfiguration* found = snapshot.entries(interface).configuration(tool);
    if (found == nullptr) return std::optional<InternalInterfaceConfiguration>();
    if (!*found) return std::unexpected(ControllerRepoError::serialization(found->error()));
    return std::optional(**found);
  });
}

std::expected<std::vector<Tool>, ControllerRepoError> KeyValueControllerRepo::get_configured_tools(
    CryptographicInterface interface) {
  using Answer = std::expected<std::vector<Tool>, ControllerRepoError>;
  return read([&](const ConfigurationSnapshot& snapshot) -> Answer {
    const InterfaceEntries& entries = snapshot.entries(interface);
    if (entries.list() == InterfaceEntries::List::Unreadable) {
      return std::unexpected(ControllerRepoError::serialization(entries.list_error()));
    }
    return entries.tools();
  });
}

std::expected<void, ControllerRepoError> KeyValueControllerRepo::remove_interface_configuration(
    CryptographicInterface interface, Tool tool) {
  leveldb::WriteBatch batch;
  batch.Delete(encode_configuration_key({interface, tool}));
  std::lock_guard writer_guard(writer_lock_);
  auto next = base();
  if (!next) return std::unexpected(next.error());
  InterfaceEntries& entries = next->entries(interface);
  switch (entries.list()) {
    case InterfaceEntries::List::Unreadable:
      return std::unexpected(ControllerRepoError::serialization(entries.list_error()));
    case InterfaceEntries::List::Absent:
      entries = entries.without(tool);
      if (auto done = write(batch, std::move(*next)); !done) return done;
      logger::error(kLogTarget,
                    "There are no tools for interface {} in the database, but "
                    "remove_configured_tool_entry was called with tool {}",
                    debug_form::debug(interface), debug_form::debug(tool));
      return {};
    case InterfaceEntries::List::Stored:
      break;
  }
  const bool listed = entries.listed(tool);
  entries = entries.without(tool);
  if (listed) store_configured_tools(entries.tools(), interface, batch);
  return write(batch, std::move(*next));
}

}  // namespace tarnwell::config
