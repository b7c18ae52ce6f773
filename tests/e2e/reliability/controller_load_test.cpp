// The controller API under load from 64 kept-alive connections while saves run through the
// gateway on the same repository: no request fails, no reply mixes two saves, and no connection
// sees a tool's configuration go back to an earlier save.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/server.hpp"
#include "base/json.hpp"
#include "config/key_value_controller_repo.hpp"
#include "counter_configuration.hpp"
#include "gateway/gateway.hpp"
#include "support/keep_alive_client.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::reliability {
namespace {

using json::Json;

constexpr int kConnections = 64;
constexpr int kWriters = 4;
constexpr std::uint64_t kSaves = 10'000;
// Tool slots: 0 is the "Any" entry; each writer owns the slots w, w + kWriters, ...
constexpr int kSlots = 8;
// Requests in `make check`; TARNWELL_LOAD_REQUESTS sets another count (bench: a million).
constexpr std::uint64_t kDefaultRequests = 1'000'000;

std::uint64_t request_count() {
  const char* text = std::getenv("TARNWELL_LOAD_REQUESTS");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : kDefaultRequests;
}

Json tool_of(int slot) { return slot == 0 ? Json(nullptr) : Json(fmt::format("tool-{}", slot)); }

// The request for a slot; slot kSlots is a tool without a configuration of its own, which the
// "Any" entry answers.
std::string target_of(int slot) {
  if (slot == 0) return "/cryptoki/configuration";
  if (slot == kSlots) return "/cryptoki/configuration?tool=nobody";
  return fmt::format("/cryptoki/configuration?tool=tool-{}", slot);
}

int answering_slot(int slot) { return slot == kSlots ? 0 : slot; }

struct Failures {
  std::mutex lock;
  std::uint64_t count = 0;
  std::vector<std::string> first;
  void add(std::string what) {
    std::lock_guard guard(lock);
    if (++count <= 10) first.push_back(std::move(what));
  }
};

class ControllerLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(filesystem::FileSystem().ensure_controller_directory_structure_exists());
    auto store = config::open_store(home_.controller_directory() / "store");
    ASSERT_TRUE(store.has_value()) << store.error();
    repo_ = std::make_shared<config::KeyValueControllerRepo>(*store);
    // The configuration endpoint answers only for a host whose certificate is stored.
    for (std::uint64_t n = 0; n <= kSaves + kSlots; ++n) {
      std::ofstream(
          filesystem::FileSystem()
              .construct_certificate_filepath(reliability::counter_configuration::host_for(n))
              .value());
    }
    auto shared = std::make_shared<api::SharedState>();
    shared->state = api::State{repo_, filesystem::FileSystem()};
    auto server = api::start_controller_server(shared, 0);
    ASSERT_TRUE(server.has_value()) << server.error().message();
    server_ = std::move(*server);
    gateway_.emplace(commands::State{repo_, nullptr, filesystem::FileSystem()});
  }

  // Saves counter `n` for `slot` through the gateway and waits for the answer.
  commands::Answer save(int slot, std::uint64_t n) {
    auto answer = std::make_shared<std::promise<commands::Answer>>();
    auto settled = answer->get_future();
    gateway_->invoke(
        "set_interface_configuration",
        {{"cryptographicInterface", "cryptoki"},
         {"tool", tool_of(slot)},
         {"configuration",
          {{"isEnabled", true},
           {"communicatorHostname", reliability::counter_configuration::host_for(n)},
           {"selectedGroup", reliability::counter_configuration::selected_group_for(n)}}}},
        [answer](commands::Answer a) { answer->set_value(std::move(a)); });
    return settled.get();
  }

  // Checks one reply for `slot`; the counter it names, if it is a whole, unmixed one.
  std::optional<std::uint64_t> check(const std::optional<testing::HttpReply>& reply, int slot,
                                     Failures& failures) {
    if (!reply) {
      failures.add(fmt::format("{}: no reply", target_of(slot)));
      return std::nullopt;
    }
    auto body = json::parse_strict(reply->body);
    if (reply->status != 200 || !body || !body->is_object()) {
      failures.add(fmt::format("{}: {} {}", target_of(slot), reply->status, reply->body));
      return std::nullopt;
    }
    const auto host = reliability::counter_configuration::counter_of_host(
        (*body).value("communicator_hostname", ""));
    std::optional<std::uint64_t> group;
    if (const auto id = body->find("group_id"); id != body->end() && id->is_array()) {
      std::vector<std::uint8_t> bytes;
      for (const auto& b : *id) bytes.push_back(b.is_number_unsigned() ? b.get<std::uint8_t>() : 0);
      group = reliability::counter_configuration::counter_of_group_id(bytes);
    }
    const std::string certificate =
        filesystem::FileSystem()
            .construct_certificate_filepath(
                reliability::counter_configuration::host_for(host.value_or(0)))
            .value()
            .string();
    if (!host || !group || *host != *group ||
        (*body).value("communicator_certificate_path", "") != certificate) {
      failures.add(fmt::format("{}: mixed reply {}", target_of(slot), reply->body));
      return std::nullopt;
    }
    return host;
  }

  testing::TempHome home_;
  std::shared_ptr<config::ControllerRepo> repo_;
  std::unique_ptr<api::HttpServer> server_;
  std::optional<gateway::Gateway> gateway_;
};

TEST_F(ControllerLoadTest, ServesEveryRequestWholeWhileSavesRun) {
  const std::uint64_t requests = request_count();
  std::atomic<std::uint64_t> counter{0};
  for (int slot = 0; slot < kSlots; ++slot) ASSERT_EQ(save(slot, counter++), Json(nullptr));

  Failures failures;
  std::atomic<std::uint64_t> issued{0};
  std::atomic<std::uint64_t> answered{0};
  std::atomic<std::uint64_t> saves{0};
  std::atomic<std::uint64_t> connections{0};

  // Each save waits until its share of the requests has been answered, so that the saves are
  // spread over the whole run instead of racing ahead of it.
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (std::uint64_t i = w; i < kSaves; i += kWriters) {
        while (answered.load() < i * requests / kSaves) std::this_thread::yield();
        const int slot = static_cast<int>(w + kWriters * (i / kWriters % (kSlots / kWriters)));
        const auto answer = save(slot, counter.fetch_add(1));
        if (answer != Json(nullptr)) {
          failures.add(fmt::format("save answered {}", answer ? answer->dump() : answer.error()));
        }
        saves.fetch_add(1);
      }
    });
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> readers;
  for (int c = 0; c < kConnections; ++c) {
    readers.emplace_back([&, c] {
      testing::KeepAliveClient client(server_->port());
      std::uint64_t last_seen[kSlots] = {};
      for (std::uint64_t r = c;; ++r) {
        if (issued.fetch_add(1) >= requests) break;
        const int slot = static_cast<int>(r % (kSlots + 1));
        const auto seen = check(client.get(target_of(slot)), slot, failures);
        answered.fetch_add(1);
        if (!seen) continue;
        std::uint64_t& last = last_seen[answering_slot(slot)];
        if (*seen < last) {
          failures.add(fmt::format("{}: save {} after save {}", target_of(slot), *seen, last));
        }
        last = std::max(last, *seen);
      }
      connections.fetch_add(client.connections());
    });
  }
  for (auto& thread : readers) thread.join();
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  // Saves still waiting for their share go now; the requests they waited for are all answered.
  for (auto& thread : writers) thread.join();

  for (const auto& failure : failures.first) ADD_FAILURE() << failure;
  EXPECT_EQ(failures.count, 0u);
  EXPECT_EQ(saves.load(), kSaves);
  const double rate = static_cast<double>(requests) / elapsed.count();
  RecordProperty("requests", std::to_string(requests));
  RecordProperty("seconds", fmt::format("{:.2f}", elapsed.count()));
  std::printf("%llu requests over %d connections (%llu opened) with %llu saves: %.2f s, %.0f/s\n",
              static_cast<unsigned long long>(requests), kConnections,
              static_cast<unsigned long long>(connections.load()),
              static_cast<unsigned long long>(saves.load()), elapsed.count(), rate);
}

}  // namespace
}  // namespace tarnwell::reliability
