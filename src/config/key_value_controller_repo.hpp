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

#include "config/controller_repo.hpp"
#include "config/store.hpp"

namespace tarnwell::config {

// Log target of the repository's own lines.
inline constexpr const char* kLogTarget =
    "tarnwell::controller::controller_repo::key_value_controller_repo";

// `ControllerRepo` on a key-value store. One lock guards every store access (one access at a
// time, encoding and decoding outside it); a second lock makes each save and removal whole, from
// the read of its tool list to its one write, so concurrent saves for different tools are all
// listed. A save writes its configuration and its tool list's change as one batch, a removal
// likewise: after a crash both are there or neither is. A write that fails may have left a torn
// record in the store's log, behind which later records would be lost on the next open: the
// store is closed and reopened at once (recovering to the last whole record), and while it cannot
// be reopened every operation fails, retrying the reopen first; so a write that succeeds is
// always found again after a restart. Once an exception escapes a store access the lock counts
// as poisoned and every later operation fails with `LockPoisoned`. A host name or tool that is
// not valid UTF-8, which the store's reader would refuse, fails a save with `Serialization`
// before anything is written.
class KeyValueControllerRepo : public ControllerRepo {
 public:
  // Touches nothing in the store: an empty store is a valid, empty repository. Should hold the
  // only handle to the store, or a reopen fails on the store's lock (and writes with it).
  explicit KeyValueControllerRepo(OpenedStore store);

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
  std::expected<std::optional<std::string>, ControllerRepoError> read(const std::string& key);
  std::expected<void, ControllerRepoError> write(leveldb::WriteBatch& batch);
  template <class Access>
  std::expected<void, ControllerRepoError> with_store(bool writes, Access&& access);
  // Closes the store and opens it again; the store's error when that fails (left closed).
  std::expected<void, std::string> reopen();

  std::shared_ptr<leveldb::DB> store_;  // null while closed after a failed reopen
  const StoreLocation location_;
  std::mutex store_lock_;
  std::atomic<bool> poisoned_{false};
  std::mutex writer_lock_;
};

}  // namespace tarnwell::config
