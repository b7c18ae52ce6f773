/*
 * Tests the repository that keeps interface configurations in LevelDB, with one entry per
 * interface and tool and one tool list per interface. The fixture opens a store in a temporary
 * home, and the tests compare what the repository answers with the raw entries, or plant raw
 * entries and open a second repository on them. Further tests run readers and writers in parallel
 * to check that a save is seen whole. The last ones wrap the store to make an access throw or a
 * write report failure.
 */
#include "config/key_value_controller_repo.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "config/codec.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::config {
namespace {

// The leading `::` is needed: inside `tarnwell`, plain `testing` names the project's own namespace
// and not GoogleTest's.
class RepoTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, home, store, repository, and destroyed in reverse, so
  // the repository goes before the directory it uses.
  RepoTest() : store_(open_store(home_.path() / "store").value()), repo_(store_) {}

  std::vector<Tool> tools(CryptographicInterface i) {
    // Sorting makes the comparisons independent of the list's order. No tool sorts before every
    // named one, the empty name included.
    auto listed = repo_.get_configured_tools(i).value();
    std::ranges::sort(listed);
    return listed;
  }

  // Reads the store directly, past the repository. Any failed read gives nothing, not just a
  // missing key.
  std::optional<std::string> raw(const std::string& key) {
    std::string value;
    if (!store_.db->Get(leveldb::ReadOptions(), key, &value).ok()) return std::nullopt;
    return value;
  }

  testing::TempHome home_;
  OpenedStore store_;
  KeyValueControllerRepo repo_;
};

const InternalInterfaceConfiguration kConfig{"h", {0xAB, 0x12}, true};

TEST_F(RepoTest, StoresConfigurationsUnderTheirExactKey) {
  ASSERT_TRUE(
      repo_.set_interface_configuration(kConfig, CryptographicInterface::Cryptoki, std::nullopt));
  EXPECT_EQ(raw(encode_configuration_key({CryptographicInterface::Cryptoki, std::nullopt})),
            encode_configuration(kConfig));
  EXPECT_EQ(
      repo_.get_interface_configuration(CryptographicInterface::Cryptoki, std::nullopt).value(),
      kConfig);
  // No tool and the empty name are separate keys, so saving under one leaves the other unset.
  EXPECT_EQ(repo_.get_interface_configuration(CryptographicInterface::Cryptoki, "").value(),
            std::nullopt);
  EXPECT_EQ(repo_.get_interface_configuration(CryptographicInterface::Pcsc, std::nullopt).value(),
            std::nullopt);
  EXPECT_EQ(tools(CryptographicInterface::Cryptoki), std::vector<Tool>{std::nullopt});
  EXPECT_EQ(tools(CryptographicInterface::Webauthn), std::vector<Tool>{});
}

TEST_F(RepoTest, ReplacesAndListsEachToolOnce) {
  auto second = kConfig;
  second.is_enabled = false;
  ASSERT_TRUE(repo_.set_interface_configuration(kConfig, CryptographicInterface::Pcsc, ""));
  // The second save under the same key replaces the configuration and must not list the tool
  // twice.
  ASSERT_TRUE(repo_.set_interface_configuration(second, CryptographicInterface::Pcsc, ""));
  ASSERT_TRUE(
      repo_.set_interface_configuration(kConfig, CryptographicInterface::Pcsc, std::nullopt));
  EXPECT_EQ(repo_.get_interface_configuration(CryptographicInterface::Pcsc, "").value(), second);
  EXPECT_EQ(tools(CryptographicInterface::Pcsc), (std::vector<Tool>{std::nullopt, ""}));
}

TEST_F(RepoTest, RemovingKeepsAnEmptyListEntry) {
  ASSERT_TRUE(repo_.set_interface_configuration(kConfig, CryptographicInterface::Pcsc, "a"));
  // Removing a tool that is not listed succeeds and leaves the list as it was.
  ASSERT_TRUE(repo_.remove_interface_configuration(CryptographicInterface::Pcsc, "b"));
  EXPECT_EQ(tools(CryptographicInterface::Pcsc), std::vector<Tool>{"a"});
  ASSERT_TRUE(repo_.remove_interface_configuration(CryptographicInterface::Pcsc, "a"));
  EXPECT_EQ(tools(CryptographicInterface::Pcsc), std::vector<Tool>{});
  // Removing the last tool leaves an entry with an empty list in the store instead of deleting the
  // entry.
  EXPECT_EQ(raw(encode_tool_list_key(CryptographicInterface::Pcsc)), encode_tools({}));
  EXPECT_EQ(repo_.get_interface_configuration(CryptographicInterface::Pcsc, "a").value(),
            std::nullopt);
}

TEST_F(RepoTest, LogsARemovalWithoutToolList) {
  testing::LogCapture log;
  // A new store has no list for the interface. The removal logs an error but still succeeds.
  ASSERT_TRUE(repo_.remove_interface_configuration(CryptographicInterface::Pcsc, std::nullopt));
  EXPECT_TRUE(
      log.contains("ERROR tarnwell::controller::controller_repo::key_value_controller_repo] There "
                   "are no tools for "
                   "interface Pcsc in the database, but remove_configured_tool_entry was called "
                   "with tool None\n"))
      << log.text();
}

TEST_F(RepoTest, ReportsCorruptStoredValues) {
  // One byte is too short for either kind of value, since both begin with an eight-byte length.
  store_.db->Put(leveldb::WriteOptions(),
                 encode_configuration_key({CryptographicInterface::Pcsc, "x"}), "\x05");
  store_.db->Put(leveldb::WriteOptions(), encode_tool_list_key(CryptographicInterface::Pcsc),
                 "\x01");
  // What the store holds is read when the repository opens it.
  KeyValueControllerRepo repo(store_);
  EXPECT_EQ(repo.get_interface_configuration(CryptographicInterface::Pcsc, "x").error().kind(),
            ControllerRepoError::Kind::Serialization);
  EXPECT_EQ(repo.get_configured_tools(CryptographicInterface::Pcsc).error().kind(),
            ControllerRepoError::Kind::Serialization);
  // Nothing is stored for "y", so the error comes from the interface's tool list, which the save
  // would have to extend.
  auto set = repo.set_interface_configuration(kConfig, CryptographicInterface::Pcsc, "y");
  EXPECT_EQ(set.error().kind(), ControllerRepoError::Kind::Serialization);
  auto removal = repo.remove_interface_configuration(CryptographicInterface::Pcsc, "x");
  EXPECT_EQ(removal.error().kind(), ControllerRepoError::Kind::Serialization);
  // A save or removal whose tool list cannot be changed writes nothing at all.
  EXPECT_EQ(repo.get_interface_configuration(CryptographicInterface::Pcsc, "y").value(),
            std::nullopt);
  EXPECT_EQ(raw(encode_configuration_key({CryptographicInterface::Pcsc, "x"})), "\x05");
  // The other interfaces are unaffected.
  EXPECT_TRUE(repo.set_interface_configuration(kConfig, CryptographicInterface::Webauthn, "y"));
}

TEST_F(RepoTest, ReadsOnlyKeysExactlyAsTheyAreWritten) {
  const std::string configuration = encode_configuration(kConfig);
  // This key takes 4 + 1 + 8 + 1 = 14 bytes, and each case below damages it in one place.
  const std::string exact = encode_configuration_key({CryptographicInterface::Cryptoki, "t"});
  struct Case {
    const char* what;
    std::string key;
  };
  const Case ignored[] = {
      {"trailing byte", exact + "x"},
      {"unknown interface", std::string("\x03\0\0\0", 4) + exact.substr(4)},
      {"short key", exact.substr(0, 3)},
      {"cut tool", exact.substr(0, exact.size() - 1)},
  };
  for (const Case& c : ignored) {
    store_.db->Put(leveldb::WriteOptions(), c.key, configuration);
  }
  // A well-formed key among the bad ones shows that they are skipped without giving up on the
  // rest.
  store_.db->Put(leveldb::WriteOptions(),
                 encode_configuration_key({CryptographicInterface::Cryptoki, "kept"}),
                 configuration);
  KeyValueControllerRepo repo(store_);
  EXPECT_EQ(repo.get_interface_configuration(CryptographicInterface::Cryptoki, "t").value(),
            std::nullopt);
  EXPECT_EQ(repo.get_interface_configuration(CryptographicInterface::Cryptoki, "kept").value(),
            kConfig);
  for (auto i : {CryptographicInterface::Pcsc, CryptographicInterface::Cryptoki,
                 CryptographicInterface::Webauthn}) {
    // The configurations were put in without tool lists, and the lists are not rebuilt from them.
    EXPECT_EQ(repo.get_configured_tools(i).value(), std::vector<Tool>{});
  }
}

// Each save adds its tool to the list and stores its configuration; a reader in between sees
// both or neither, whichever it reads first.
TEST_F(RepoTest, ReadersConcurrentWithWritersSeeEachSaveWhole) {
  constexpr int kWriters = 4;
  constexpr int kSaves = 200;
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0};
  std::atomic<long> reads{0};
  {
    // The scopes set the order of joining: the inner one waits for the writers, then `writing` is
    // cleared, then the outer one waits for the readers. Leaving the outer scope with the flag
    // still set would never end.
    std::vector<std::jthread> readers;
    for (int r = 0; r < 4; ++r) {
      // `r` is captured by value because the loop changes it while the thread runs.
      readers.emplace_back([&, r] {
        while (writing) {
          const auto tools = repo_.get_configured_tools(CryptographicInterface::Pcsc).value();
          for (const Tool& tool : tools) {
            // Nothing is removed in this test, so a listed tool without a configuration can only
            // be a save seen in part.
            if (!repo_.get_interface_configuration(CryptographicInterface::Pcsc, tool).value()) {
              ++torn;
            }
          }
          // The other order: a stored configuration is listed.
          const Tool probe = "tool-" + std::to_string((reads++ * 7 + r) % (kWriters * kSaves));
          if (repo_.get_interface_configuration(CryptographicInterface::Pcsc, probe).value()) {
            const auto listed = repo_.get_configured_tools(CryptographicInterface::Pcsc).value();
            if (std::ranges::find(listed, probe) == listed.end()) ++torn;
          }
        }
      });
    }
    {
      std::vector<std::jthread> writers;
      for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
          // Each writer has a range of its own: writer 1 saves 200 to 399. No tool is saved twice,
          // so the final list must hold 800.
          for (int n = w * kSaves; n < (w + 1) * kSaves; ++n) {
            ASSERT_TRUE(repo_.set_interface_configuration(kConfig, CryptographicInterface::Pcsc,
                                                          "tool-" + std::to_string(n)));
          }
        });
      }
    }
    writing = false;
  }
  EXPECT_EQ(torn.load(), 0);
  // Without a single read, the zero above would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(tools(CryptographicInterface::Pcsc).size(),
            static_cast<std::size_t>(kWriters * kSaves));
}

TEST_F(RepoTest, ConcurrentSavesForDifferentToolsAreAllListed) {
  constexpr int kThreads = 16;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, t] {
        for (int i = 0; i < 10; ++i) {
          // The numbers do not overlap: thread 3 saves 30 to 39. If two threads changed the list
          // from the same old copy, one tool would be lost and the count would fall below 160.
          ASSERT_TRUE(repo_.set_interface_configuration(kConfig, CryptographicInterface::Cryptoki,
                                                        "tool-" + std::to_string(t * 10 + i)));
        }
      });
    }
  }
  EXPECT_EQ(tools(CryptographicInterface::Cryptoki).size(),
            static_cast<std::size_t>(kThreads * 10));
}

// A store whose next access throws, as an allocation failure inside it would, or whose next
// write lands but is reported as failed.
class FaultyStore : public leveldb::DB {
 public:
  explicit FaultyStore(std::shared_ptr<leveldb::DB> inner) : inner_(std::move(inner)) {}
  bool fail_next = false;
  bool report_next_write_failed = false;
  leveldb::Status Put(const leveldb::WriteOptions& o, const leveldb::Slice& k,
                      const leveldb::Slice& v) override {
    maybe_throw();
    return inner_->Put(o, k, v);
  }
  leveldb::Status Delete(const leveldb::WriteOptions& o, const leveldb::Slice& k) override {
    maybe_throw();
    return inner_->Delete(o, k);
  }
  leveldb::Status Write(const leveldb::WriteOptions& o, leveldb::WriteBatch* b) override {
    maybe_throw();
    // The write reaches the inner store before the failure is reported, so its data is really
    // there. The flag clears itself, and later writes report their true status.
    const leveldb::Status written = inner_->Write(o, b);
    if (!report_next_write_failed) return written;
    report_next_write_failed = false;
    return leveldb::Status::IOError("written, then reported as failed");
  }
  leveldb::Status Get(const leveldb::ReadOptions& o, const leveldb::Slice& k,
                      std::string* v) override {
    maybe_throw();
    return inner_->Get(o, k, v);
  }
  // Iterators are passed through without the fault, so only `Put`, `Delete`, `Write` and `Get` can
  // throw.
  leveldb::Iterator* NewIterator(const leveldb::ReadOptions& o) override {
    return inner_->NewIterator(o);
  }
  const leveldb::Snapshot* GetSnapshot() override { return inner_->GetSnapshot(); }
  void ReleaseSnapshot(const leveldb::Snapshot* s) override { inner_->ReleaseSnapshot(s); }
  bool GetProperty(const leveldb::Slice& p, std::string* v) override {
    return inner_->GetProperty(p, v);
  }
  void GetApproximateSizes(const leveldb::Range* r, int n, uint64_t* s) override {
    inner_->GetApproximateSizes(r, n, s);
  }
  void CompactRange(const leveldb::Slice* b, const leveldb::Slice* e) override {
    inner_->CompactRange(b, e);
  }

 private:
  void maybe_throw() {
    if (fail_next) {
      // Cleared before throwing, so exactly one access fails and later ones reach the inner store.
      fail_next = false;
      throw std::bad_alloc();
    }
  }
  std::shared_ptr<leveldb::DB> inner_;
};

TEST_F(RepoTest, AFailureInsideTheLockPoisonsIt) {
  auto throwing = std::make_shared<FaultyStore>(store_.db);
  KeyValueControllerRepo repo({throwing, store_.location});
  ASSERT_TRUE(repo.set_interface_configuration(kConfig, CryptographicInterface::Pcsc, "a"));
  // The save below uses up this fault, and the repository must turn the exception into an error.
  // The errors after it therefore come from the repository's own state and not from the store.
  throwing->fail_next = true;
  EXPECT_EQ(
      repo.set_interface_configuration(kConfig, CryptographicInterface::Pcsc, "b").error().kind(),
      ControllerRepoError::Kind::LockPoisoned);
  // Reads need no lock, yet what they would answer from may be half done too.
  EXPECT_EQ(repo.get_interface_configuration(CryptographicInterface::Pcsc, "a").error().kind(),
            ControllerRepoError::Kind::LockPoisoned);
  EXPECT_EQ(repo.get_configured_tools(CryptographicInterface::Pcsc).error().kind(),
            ControllerRepoError::Kind::LockPoisoned);
  // Removals are refused as well, even for "a", which was saved before the fault.
  EXPECT_EQ(debug_form::debug(
                repo.remove_interface_configuration(CryptographicInterface::Pcsc, "a").error()),
            "LockPoisoned");
}

// After a failed write the store is reopened and read again: what it holds then is what a
// restart would find, even a write that landed although it was reported as failed.
TEST(RepoReopen, ReloadsWhatTheStoreHolds) {
  testing::TempHome home;
  auto opened = open_store(home.path() / "store").value();
  // The handle is moved and not copied, because LevelDB lets a directory be open only once at a
  // time.
  auto faulty = std::make_shared<FaultyStore>(std::move(opened.db));
  faulty->report_next_write_failed = true;
  // The only handle, so that the reopen can take the store's lock.
  KeyValueControllerRepo repo({std::move(faulty), opened.location});
  auto failed = repo.set_interface_configuration(kConfig, CryptographicInterface::Pcsc, "a");
  ASSERT_FALSE(failed);
  // "IO error: " is the prefix LevelDB puts before the message of such a status.
  EXPECT_EQ(debug_form::debug(failed.error()),
            "Store(\"IO error: written, then reported as failed\")");
  // The save returned an error, yet its tool and its configuration are both found, since the batch
  // did reach the disk store.
  EXPECT_EQ(repo.get_configured_tools(CryptographicInterface::Pcsc).value(),
            std::vector<Tool>{"a"});
  EXPECT_EQ(repo.get_interface_configuration(CryptographicInterface::Pcsc, "a").value(), kConfig);
}

}  // namespace
}  // namespace tarnwell::config
