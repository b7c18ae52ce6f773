/*
 * Checks the record of which tools asked for a configuration, from the class itself up to the
 * report of it. The first tests call SeenTools directly. The server tests share one SeenTools with
 * a running HTTP server: requests go in over a loopback port, and the record is read straight from
 * the object or through /seen_tools. The last tests check the verdict on who holds a port, first
 * from made-up answers and then with a real probe.
 */
#include "api/seen_tools.hpp"

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/instance_probe.hpp"
#include "api/server.hpp"
#include "api/shared_state.hpp"
#include "config/key_value_controller_repo.hpp"
#include "support/http_exchange.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::api {
namespace {

using config::CryptographicInterface;
using std::chrono::seconds;

const std::chrono::system_clock::time_point kStart{seconds(1'700'000'000)};

// Keeps the order of the list, so comparisons check order as well as content.
std::vector<std::string> names(const std::vector<SeenTools::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.tool);
  return out;
}

TEST(SeenToolsTest, KeepsTheLatestAskFirstAndEachNameOnce) {
  SeenTools seen;
  seen.record(CryptographicInterface::Cryptoki, "firefox", kStart);
  seen.record(CryptographicInterface::Cryptoki, "firefox-esr", kStart + seconds(1));
  // firefox asks again: its entry moves to the front with the new time, where firefox-esr would
  // otherwise lead, and no second entry appears.
  seen.record(CryptographicInterface::Cryptoki, "firefox", kStart + seconds(2));
  seen.record(CryptographicInterface::Pcsc, "ssh", kStart);

  const auto cryptoki = seen.list(CryptographicInterface::Cryptoki);
  EXPECT_EQ(names(cryptoki), (std::vector<std::string>{"firefox", "firefox-esr"}));
  EXPECT_EQ(cryptoki.front().last_asked, kStart + seconds(2));
  EXPECT_EQ(names(seen.list(CryptographicInterface::Pcsc)), std::vector<std::string>{"ssh"});
  EXPECT_TRUE(seen.list(CryptographicInterface::Webauthn).empty());
}

TEST(SeenToolsTest, ForgetsTheOldestBeyondTheBoundAndKeepsNoOverlongName) {
  SeenTools seen;
  // The <= records one name more than the bound. With a bound of 3, tool0 to tool3 would go in,
  // and tool3, tool2 and tool1 would remain.
  for (std::size_t i = 0; i <= SeenTools::kPerInterface; ++i) {
    seen.record(CryptographicInterface::Pcsc, "tool" + std::to_string(i), kStart + seconds(i));
  }
  // One byte over the limit. Had this last name been kept, it would have pushed out another, and
  // the checks on the list's ends would fail.
  seen.record(CryptographicInterface::Pcsc, std::string(SeenTools::kMaxNameBytes + 1, 'x'));
  const auto list = seen.list(CryptographicInterface::Pcsc);
  ASSERT_EQ(list.size(), SeenTools::kPerInterface);
  EXPECT_EQ(list.front().tool, "tool" + std::to_string(SeenTools::kPerInterface));
  EXPECT_EQ(list.back().tool, "tool1");  // tool0 was the oldest
}

// Adapters ask the server from many connections at once; every name must be noted, none twice,
// and the record must stay within its bound.
class SeenToolsServerTest : public ::testing::Test {
 protected:
  SeenToolsServerTest() {
    EXPECT_TRUE(fs_.ensure_controller_directory_structure_exists());
    repo_ = std::make_shared<config::KeyValueControllerRepo>(
        config::open_store(home_.controller_directory() / "store").value());
    // The server gets the same SeenTools object the fixture holds, so a test can read what the
    // requests recorded. The state is set before the server starts.
    shared_->state = State{repo_, fs_, seen_};
    server_ = start_controller_server(shared_, 0).value();
  }

  testing::TempHome home_;
  filesystem::FileSystem fs_;
  std::shared_ptr<config::ControllerRepo> repo_;
  std::shared_ptr<SeenTools> seen_ = std::make_shared<SeenTools>();
  std::shared_ptr<SharedState> shared_ = std::make_shared<SharedState>();
  // Declared last and so destroyed first, while the state and the home it uses still exist.
  std::unique_ptr<HttpServer> server_;
};

TEST_F(SeenToolsServerTest, ConcurrentRequestsAreAllRecordedWithinTheBound) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 12;  // 96 names in all, more than the bound
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string tool = "t" + std::to_string(t) + "-" + std::to_string(i);
        // Twice: the same name asked again must not be listed twice.
        for (int again = 0; again < 2; ++again) {
          // Nothing is configured, so the answer is 404, yet the ask is recorded.
          EXPECT_EQ(testing::get(server_->port(), "/pcsc/configuration?tool=" + tool).status, 404);
        }
      }
      EXPECT_EQ(testing::get(server_->port(), "/cryptoki/configuration?tool=firefox-esr").status,
                404);
    });
  }
  for (auto& thread : threads) thread.join();

  // Read after the threads are joined, when all requests have been answered. Which names remain
  // depends on timing, so just their number and uniqueness are checked.
  const auto pcsc = names(seen_->list(CryptographicInterface::Pcsc));
  EXPECT_EQ(pcsc.size(), SeenTools::kPerInterface);
  EXPECT_EQ(std::set<std::string>(pcsc.begin(), pcsc.end()).size(), pcsc.size());
  EXPECT_EQ(names(seen_->list(CryptographicInterface::Cryptoki)),
            std::vector<std::string>{"firefox-esr"});
}

TEST_F(SeenToolsServerTest, TheReportTellsWhichConfigurationEachToolGets) {
  ASSERT_TRUE(repo_->set_interface_configuration({"any.example", {0xab, 0x01}, true},
                                                 CryptographicInterface::Cryptoki, std::nullopt));
  // firefox has an entry of its own, while firefox-esr has none and is served the one without a
  // tool.
  ASSERT_TRUE(repo_->set_interface_configuration({"own.example", {0x02}, true},
                                                 CryptographicInterface::Cryptoki, "firefox"));
  // The "Any" request (no tool) names no tool and is not noted.
  testing::get(server_->port(), "/cryptoki/configuration");
  testing::get(server_->port(), "/cryptoki/configuration?tool=firefox");
  testing::get(server_->port(), "/cryptoki/configuration?tool=firefox-esr");

  const auto reply = testing::get(server_->port(), "/seen_tools");
  ASSERT_EQ(reply.status, 200);
  const auto report = json::Json::parse(reply.body);
  const auto& cryptoki = report["seen_tools"]["cryptoki"];
  ASSERT_EQ(cryptoki.size(), 2u);
  // The latest ask comes first, and firefox-esr asked after firefox.
  EXPECT_EQ(cryptoki[0]["tool"], "firefox-esr");
  // `served` tells which entry was used, so its tool is null for the fallback. The group bytes
  // 0xab and 0x01 are joined as 0xAB01.
  EXPECT_EQ(
      cryptoki[0]["served"],
      json::Json::parse(R"({"tool":null,"communicator_hostname":"any.example","group":"0xAB01"})"));
  EXPECT_EQ(cryptoki[1]["served"]["tool"], "firefox");
  EXPECT_EQ(cryptoki[1]["served"]["communicator_hostname"], "own.example");
  EXPECT_EQ(report["communicator_hosts"], json::Json::parse(R"(["any.example","own.example"])"));

  // The same Host rule as every other path.
  EXPECT_EQ(testing::get(server_->port(), "/seen_tools", "evil.example").status, 400);
  // The probe of `tarnwell --check` knows it for Tarnwell's.
  EXPECT_TRUE(std::holds_alternative<TarnwellAnswers>(probe_instance(server_->port())));
}

TEST(PortCheckTest, NamesWhoHoldsThePort) {
  struct Case {
    ProbeAnswer answer;
    bool expect_running;
    check::Status status;
  };
  // Nothing listening is fine while nothing is expected to run and a warning otherwise. Another
  // program on the port is a failure even when Tarnwell is not expected to run.
  const Case cases[] = {
      {TarnwellAnswers{}, false, check::Status::Ok},
      {TarnwellAnswers{}, true, check::Status::Ok},
      {SomethingElse{"answers HTTP 404", std::nullopt}, false, check::Status::Failed},
      {NothingListens{}, false, check::Status::Ok},
      {NothingListens{}, true, check::Status::Warning},
  };
  for (const auto& c : cases) {
    const auto outcome = check_port(c.answer, 11115, c.expect_running);
    EXPECT_EQ(outcome.status, c.status) << outcome.detail;
    EXPECT_EQ(outcome.fix.empty(), c.status == check::Status::Ok) << outcome.detail;
  }
}

TEST(PortCheckTest, AClosedPortIsNothingListening) {
  // A closed port: nothing listens.
  const auto free_port = [] {
    // Starts a server to learn a port the system gave out, then stops it, so that the probe meets
    // a closed port.
    auto shared = std::make_shared<SharedState>();
    auto server = start_controller_server(shared, 0).value();
    const auto port = server->port();
    server->stop();
    return port;
  }();
  EXPECT_TRUE(std::holds_alternative<NothingListens>(probe_instance(free_port)));
}

}  // namespace
}  // namespace tarnwell::api
