#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include "config/configuration_snapshot.hpp"
#include "config/controller_repo.hpp"
#include "config/snapshot_cell.hpp"
#include "config/store.hpp"

namespace tarnwell::config {

// Log target of the repository's own lines.
inline constexpr const char* kLogTarget =
    "tarnwell::controller::controller_repo::key_value_controller_repo";

// `ControllerRepo` on a key-value store, which it is the only reader and writer of. What the
// store holds is kept decoded in memory: loaded at construction and at each reopen, and replaced,
// under the store's lock, by each write right after it succeeded. A write's new copy shares all
// but the changed entries with the one before, so it costs time and memory that grow only with
// the logarithm of the store's size (apart from a tool list's stored value, which is written
// whole when a tool joins or leaves it). Reads take the current copy without any lock, keep it
// only while they read, and never touch the store, so they see each save or removal whole or not
// at all. One lock guards every store access; a second lock makes each save and removal whole, from
// the read of its tool list to its one write, so concurrent saves for different tools are all
// listed. A save writes its configuration and its tool list's change as one batch, a removal
// likewise: after a crash both are there or neither is. Each write is synced to the disk before
// it is answered. A write that fails may have left a torn record in the store's log, behind which
// later records would be lost on the next open: the store is closed and reopened at once
// (recovering to the last whole record), and while it cannot be reopened every save and removal
// fails, retrying the reopen first, with a reason a person can act on; reads keep answering what
// was last saved. So a write that succeeds is always found again after a restart, and one that
// fails is never read. Once an exception escapes a store access the lock counts
// as poisoned and every later operation fails with `LockPoisoned`. A host name or tool that is
// not valid UTF-8, which the store's reader would refuse, fails a save with `Serialization`
// before anything is written.
class KeyValueControllerRepo : public ControllerRepo {
 public:
  // Reads the whole store; an empty store is a valid, empty repository. When that read fails,
  // the next call retries it (and fails with its error). Should hold the only handle to the
  // store: a reopen would fail on the store's lock, and writes made through another handle are
  // never seen.
  explicit KeyValueControllerRepo(OpenedStore store);

  // As the constructor, for start-up: fails, with the store's error, when the store's contents
  // cannot be read whole (damaged when a record or table failed its check).
  static std::expected<std::shared_ptr<KeyValueControllerRepo>, StoreOpenError> open(
      OpenedStore store);

  // Fails with nothing written when the tool list cannot be read or decoded.
  std::expected<void, ControllerRepoError> set_interface_configuration(
      InternalInterfaceConfiguration configuration, CryptographicInterface interface,
      Tool tool) override;
  std::expected<std::optional<InternalInterfaceConfiguration>, ControllerRepoError>
  get_interface_configuration(CryptographicInterface interface, Tool tool) override;
  std::expected<std::vector<Tool>, ControllerRepoError> get_configured_tools(
      CryptographicInterface interface) override;
  // Fails with nothing removed when the tool list cannot be read or decoded.
  std::expected<void, ControllerRepoError> remove_interface_configuration(
      CryptographicInterface interface, Tool tool) override;

 private:
  // Adds the write of `interface`'s tool list, replacing the earlier one, to `batch`.
  static void store_configured_tools(const std::vector<Tool>& tools,
                                     CryptographicInterface interface, leveldb::WriteBatch& batch);
  // `use(copy)` on the current copy, inside a read section; when there is none yet, reads the
  // store first.
  template <class Use>
  auto read(Use&& use) -> decltype(use(std::declval<const ConfigurationSnapshot&>()));
  // A copy of the current copy (O(1)), for a writer to change.
  std::expected<ConfigurationSnapshot, ControllerRepoError> base();
  // Writes `batch` and, once it succeeded, publishes `next` as the current copy.
  std::expected<void, ControllerRepoError> write(leveldb::WriteBatch& batch,
                                                 ConfigurationSnapshot next);
  template <class Access>
  std::expected<void, ControllerRepoError> with_store(bool writes, Access&& access);
  // Under the store's lock: reopens a closed store, or reads an open one that was not read since.
  std::expected<void, std::string> make_ready();
  // Reads the open store's contents into the current copy; when that fails, the copy read
  // before stays current.
  std::expected<void, std::string> load();
  // Closes the store and opens it again, then reloads; the store's error when that fails (left
  // closed; the current copy stays).
  std::expected<void, std::string> reopen();

  std::shared_ptr<leveldb::DB> store_;  // null while closed after a failed reopen
  const StoreLocation location_;
  std::mutex store_lock_;
  // Whether the current copy was read from `store_` since it was opened (under the store's lock).
  bool fresh_ = false;
  StoreOpenError load_error_;  // why the last read failed, while not fresh
  // The last copy read or written; none until the store's contents were read once.
  SnapshotCell<ConfigurationSnapshot> snapshot_;
  std::atomic<bool> poisoned_{false};
  std::mutex writer_lock_;
};

}  // namespace tarnwell::config
