// Saves that were answered survive a SIGKILL of the back end at any moment, and the store opens
// again after it, also when the kill lands in the middle of the store's own compactions.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "counter_configuration.hpp"
#include "dev_server_process.hpp"
#include "support/keep_alive_client.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::reliability {
namespace {

using json::Json;

constexpr int kRounds = 20;
constexpr int kClients = 6;
constexpr int kToolsPerClient = 8;
// Big values fill the store's write buffer within a round or two, so that kills also hit table
// writes and compactions, not only the write-ahead log.
constexpr std::size_t kMaxFiller = 3000;
constexpr const char* kInterfaces[] = {"pcsc", "cryptoki", "webauthn"};

// One (interface, tool) slot; each belongs to one client thread only.
struct Slot {
  std::string interface;
  Json tool;  // null for the "Any" entry
  std::string name() const { return fmt::format("{} {}", interface, tool.dump()); }
};

std::vector<Slot> slots_of(int client) {
  std::vector<Slot> slots;
  for (int j = 0; j < kToolsPerClient; ++j) {
    Json tool = fmt::format("tool-{}-{}", client, j);
    // The "Any" entry and the empty-string tool are tools like the others.
    if (client < 3 && j == 0) tool = nullptr;
    if (client < 3 && j == 1) tool = "";
    slots.push_back({kInterfaces[client % 3], tool});
  }
  return slots;
}

// The answer of one call, or nothing when the connection failed.
std::optional<Json> invoke(testing::KeepAliveClient& client, std::string_view command,
                           const Json& args) {
  const Json body = {{"cmd", command}, {"args", args}};
  auto result = client.post("/invoke", json::dump(body));
  if (!result || result->status != 200) return std::nullopt;
  auto answer = json::parse_strict(result->body);
  if (!answer.has_value()) return std::nullopt;
  return *answer;
}

// What a client knows about its slots: the last save answered {"ok":null} for each, and the
// one save whose answer had not come when the connection broke.
struct ClientRecord {
  std::map<int, std::uint64_t> acknowledged;  // slot index -> counter
  std::optional<std::pair<int, std::uint64_t>> in_flight;
  int saves = 0;
  std::vector<std::string> failures;
};

void storm(std::uint16_t port, int client, std::atomic<std::uint64_t>& counter,
           std::atomic<int>& answered, ClientRecord& record) {
  testing::KeepAliveClient http(port);
  const std::vector<Slot> slots = slots_of(client);
  for (int i = 0;; ++i) {
    const int slot = i % kToolsPerClient;
    const std::uint64_t n = counter.fetch_add(1);
    const Json args = {
        {"cryptographicInterface", slots[slot].interface},
        {"tool", slots[slot].tool},
        {"configuration",
         {{"isEnabled", n % 2 == 0},
          {"communicatorHostname", reliability::counter_configuration::host_for(n, kMaxFiller)},
          {"selectedGroup", reliability::counter_configuration::selected_group_for(n)}}}};
    record.in_flight = {slot, n};
    const auto answer = invoke(http, "set_interface_configuration", args);
    if (!answer) return;  // killed
    if (*answer != Json{{"ok", nullptr}}) {
      record.failures.push_back(fmt::format("{} answered {}", slots[slot].name(), answer->dump()));
      return;
    }
    record.in_flight.reset();
    answered.fetch_add(1);
    record.acknowledged[slot] = n;
    ++record.saves;
  }
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  testing::TempHome home_;
};

TEST_F(CrashSafetyTest, AnsweredSavesSurviveSigkillAndTheStoreReopens) {
  std::mt19937 random(20240502);
  std::atomic<std::uint64_t> counter{1};
  // What must be found after every restart: slot -> counter of the last save known to be stored
  // (answered, or found after a kill); and the slots that must be listed (an answered save).
  std::vector<std::map<int, std::uint64_t>> expected(kClients);
  std::vector<std::set<int>> listed(kClients);
  auto server = DevServerProcess::start(TARNWELL_DEV_BINARY, home_.path());
  ASSERT_TRUE(server.has_value()) << server.error();

  int total_saves = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<ClientRecord> records(kClients);
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back(storm, server->port(), c, std::ref(counter), std::ref(answered),
                           std::ref(records[c]));
    }
    // The kill lands at a random moment after the first answered save, however slow the machine.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered.load() == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(40, 250)(random)));
    server->kill();
    for (auto& thread : clients) thread.join();

    server = DevServerProcess::start(TARNWELL_DEV_BINARY, home_.path());
    ASSERT_TRUE(server.has_value()) << "round " << round << ": " << server.error();
    testing::KeepAliveClient http(server->port());

    int round_saves = 0;
    for (int c = 0; c < kClients; ++c) {
      const ClientRecord& record = records[c];
      for (const auto& failure : record.failures)
        ADD_FAILURE() << "round " << round << ": " << failure;
      round_saves += record.saves;
      for (const auto& [slot, n] : record.acknowledged) {
        expected[c][slot] = n;
        listed[c].insert(slot);
      }

      const std::vector<Slot> slots = slots_of(c);
      for (int slot = 0; slot < kToolsPerClient; ++slot) {
        const auto answer =
            invoke(http, "get_interface_configuration",
                   {{"cryptographicInterface", slots[slot].interface}, {"tool", slots[slot].tool}});
        ASSERT_TRUE(answer.has_value()) << "round " << round;
        const auto acknowledged = expected[c].find(slot);
        const bool was_in_flight = record.in_flight && record.in_flight->first == slot;
        const Json& stored = answer->contains("ok") ? (*answer)["ok"] : Json();
        if (stored.is_null()) {
          EXPECT_EQ(acknowledged, expected[c].end())
              << "round " << round << ": " << slots[slot].name() << " lost save "
              << acknowledged->second << ", got " << answer->dump();
          continue;
        }
        const auto host = reliability::counter_configuration::counter_of_host(
            stored.value("communicatorHostname", ""), kMaxFiller);
        const auto group = reliability::counter_configuration::counter_of_selected_group(
            stored.value("selectedGroup", ""));
        ASSERT_TRUE(host && group && *host == *group && stored["isEnabled"] == (*host % 2 == 0))
            << "round " << round << ": " << slots[slot].name() << " holds a damaged value";
        // The last answered save, or the one that was under way when the process died.
        const bool is_acknowledged =
            acknowledged != expected[c].end() && acknowledged->second == *host;
        const bool is_in_flight = was_in_flight && record.in_flight->second == *host;
        EXPECT_TRUE(is_acknowledged || is_in_flight)
            << "round " << round << ": " << slots[slot].name() << " holds save " << *host
            << ", expected "
            << (acknowledged != expected[c].end() ? std::to_string(acknowledged->second) : "none");
        if (is_in_flight) expected[c][slot] = *host;
      }
    }
    EXPECT_GT(round_saves, 0) << "round " << round << ": no save was answered within 60 s";
    total_saves += round_saves;

    // Every slot with an answered save is listed for its interface.
    for (const char* interface : kInterfaces) {
      const auto answer =
          invoke(http, "get_configured_tools", {{"cryptographicInterface", interface}});
      ASSERT_TRUE(answer.has_value() && answer->contains("ok")) << "round " << round;
      const Json& tools = (*answer)["ok"];
      for (int c = 0; c < kClients; ++c) {
        const std::vector<Slot> slots = slots_of(c);
        for (int slot : listed[c]) {
          if (slots[slot].interface != interface) continue;
          EXPECT_NE(std::find(tools.begin(), tools.end(), slots[slot].tool), tools.end())
              << "round " << round << ": " << slots[slot].name() << " is not listed";
        }
      }
    }
    if (HasFailure()) break;
  }
  RecordProperty("answered_saves", total_saves);
  std::printf("%d answered saves over %d kills\n", total_saves, kRounds);
}

}  // namespace
}  // namespace tarnwell::reliability
