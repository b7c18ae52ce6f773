#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <leveldb/db.h>

#include "config/controller_repo.hpp"

namespace tarnwell::config {

// Log target of the repository's own line.
inline constexpr const char* kLogTarget =
    "tarnwell::controller::controller_repo::key_value_controller_repo";

// Opens (creating when missing) the store at `path` with default settings. The store is held
// exclusively by this process; opening it while another holds it fails. The error is the
// store's own text. Keep one handle per process.
std::expected<std::shared_ptr<leveldb::DB>, std::string> open_store(
    const std::filesystem::path& path);

// `ControllerRepo` on a key-value store. One lock guards every store access (one access at a
// time, encoding and decoding outside it); a second lock makes each save and removal whole, from
// the configuration to its tool list's read-change-write, so concurrent saves for different tools
// are all listed, and a save and a removal of one tool never leave its configuration stored but
// unlisted. Readers take only the first lock. Once an exception escapes a store access the lock
// counts as poisoned and every later operation fails with `LockPoisoned`. A host name or tool
// that is not valid UTF-8, which the store's reader would refuse, fails a save with
// `Serialization` before anything is written.
class KeyValueControllerRepo : public ControllerRepo {
 public:
  // Touches nothing in the store: an empty store is a valid, empty repository.
  explicit KeyValueControllerRepo(std::shared_ptr<leveldb::DB> store);

  std::expected<void, ControllerRepoError> set_interface_configuration(
      InternalInterfaceConfiguration configuration, CryptographicInterface interface,
      Tool tool) override;
  std::expected<std::optional<InternalInterfaceConfiguration>, ControllerRepoError>
  get_interface_configuration(CryptographicInterface interface, Tool tool) override;
  std::expected<std::vector<Tool>, ControllerRepoError> get_configured_tools(
      CryptographicInterface interface) override;
  std::expected<void, ControllerRepoError> remove_interface_configuration(
      CryptographicInterface interface, Tool tool) override;

 private:
  // Writes the tool list of `interface`, replacing the earlier one.
  std::expected<void, ControllerRepoError> store_configured_tools(const std::vector<Tool>& tools,
                                                                  CryptographicInterface interface);
  std::expected<std::optional<std::string>, ControllerRepoError> read(const std::string& key);
  std::expected<void, ControllerRepoError> insert(const std::string& key, const std::string& value);
  std::expected<void, ControllerRepoError> remove(const std::string& key);
  template <class Access>
  std::expected<void, ControllerRepoError> with_store(Access&& access);

  std::shared_ptr<leveldb::DB> store_;
  std::mutex store_lock_;
  std::atomic<bool> poisoned_{false};
  std::mutex writer_lock_;
};

}  // namespace tarnwell::config
