/*
 * Checks how the gateway turns a command name and JSON arguments into one answer. Some tests use
 * the gateway of the command fixture and cover decoding errors, saved configurations and ignored
 * keys. Others use a small table of local handlers that echo their arguments, throw, drop their
 * responder or park it in `pending`, from where the test thread answers or discards it. The last
 * test sends many calls from several threads and reads the results once the gateway is gone.
 */
#include "gateway/gateway.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_fixture.hpp"
#include "support/gateway_call.hpp"
#include "support/log_capture.hpp"

namespace tarnwell::gateway {
namespace {

using testing::call;
using testing::json_of;

// Commands with the argument types of the commands that other modules provide, so that decoding
// is checked for every type the table uses.
commands::Answer two_texts(std::string certificate_path, const std::string& hostname,
                           const commands::State&) {
  // The path comes first whatever the order of the keys in the request, so a mix-up of the two
  // parameters would show in the answer.
  return json::Json::array({certificate_path, hostname});
}
// Echoes the decoded value as JSON, which shows what the text was decoded to.
commands::Answer creatable(config::CreatableInterface value, const commands::State&) {
  return config::to_json(value);
}
commands::Answer throws(const commands::State&) { throw std::runtime_error("boom"); }
// Returns normally but lets its responder die unused, so the answer has to come from the gateway.
void drops(const commands::State&, commands::Responder) {}
// Two things go wrong at once here: the exception leaves the handler and the responder is
// destroyed unanswered. The caller must hear of the first, not `no answer`.
void throws_later(const commands::State&, commands::Responder) {
  throw std::logic_error("late boom");
}

// Keeps the responders of `later` calls until the test completes them.
std::mutex pending_lock;
// Filled on a worker thread and read on the test thread, so each access holds `pending_lock`. As a
// global it also outlives a single test, which is why the fixture empties it.
std::vector<std::pair<std::string, commands::Responder>> pending;
// Returns as soon as the responder is stored. The call stays open while its worker is free for the
// next one.
void later(std::string text, const commands::State&, commands::Responder done) {
  std::lock_guard lock(pending_lock);
  pending.emplace_back(std::move(text), std::move(done));
}
std::size_t pending_count() {
  std::lock_guard lock(pending_lock);
  return pending.size();
}

// The keys after a command's name belong to the handler's parameters in order. The first two
// entries carry names that look like product commands but run the local handlers above.
std::vector<Command> test_table() {
  return {
      command<&two_texts>("store_communicator_certificate", "certificatePath",
                          "communicatorHostname"),
      command<&creatable>("spawn_interface_process", "creatableInterface"),
      command<&throws>("throws"),
      command<&drops>("drops"),
      command<&throws_later>("throws_later"),
      command<&later>("later", "text"),
  };
}

class GatewayTest : public testing::CommandFixture, public ::testing::Test {};

// `args` is JSON text that is parsed just before the call. `expected` can hold a JSON value or an
// error, so one table serves both outcomes.
struct Case {
  const char* command;
  const char* args;
  commands::Answer expected;
};

TEST_F(GatewayTest, AnswersUnknownNamesAndBadArguments) {
  // Names are compared exactly: a capital `G` or a trailing space is enough to miss, and the
  // message repeats the name as it was sent. Arguments of `null` behave like an object without
  // keys, so they give the same missing-key error as `{}`.
  const std::vector<Case> cases = {
      {"Get_groups", "{}", std::unexpected("command Get_groups not found")},
      {"get_configured_tools ", "{}", std::unexpected("command get_configured_tools  not found")},
      {"", "{}", std::unexpected("command  not found")},
      {"get_configured_tools", "{}",
       std::unexpected("invalid args `cryptographicInterface` for command `get_configured_tools`: "
                       "command get_configured_tools missing required key cryptographicInterface")},
      {"get_configured_tools", "null",
       std::unexpected("invalid args `cryptographicInterface` for command `get_configured_tools`: "
                       "command get_configured_tools missing required key cryptographicInterface")},
      {"get_configured_tools", R"({"CryptographicInterface": "pcsc"})",
       std::unexpected("invalid args `cryptographicInterface` for command `get_configured_tools`: "
                       "command get_configured_tools missing required key cryptographicInterface")},
      {"get_interface_configuration", R"({"cryptographicInterface": 1})",
       std::unexpected("invalid args `cryptographicInterface` for command "
                       "`get_interface_configuration`: invalid type: integer `1`, expected a "
                       "string")},
      {"get_interface_configuration", R"({"cryptographicInterface": "pcsc", "tool": false})",
       std::unexpected("invalid args `tool` for command `get_interface_configuration`: invalid "
                       "type: boolean `false`, expected a string")},
      // The first failing key is named; later ones are not looked at.
      {"set_interface_configuration", R"({"cryptographicInterface": "pcsc", "tool": 5})",
       std::unexpected("invalid args `tool` for command `set_interface_configuration`: invalid "
                       "type: integer `5`, expected a string")},
      {"set_interface_configuration", R"({"cryptographicInterface": "pcsc"})",
       std::unexpected("invalid args `configuration` for command `set_interface_configuration`: "
                       "command set_interface_configuration missing required key configuration")},
      {"set_interface_configuration",
       R"({"cryptographicInterface": "pcsc", "configuration": {"isEnabled": true, "communicatorHostname": "h"}})",
       std::unexpected("invalid args `configuration` for command `set_interface_configuration`: "
                       "missing field `selectedGroup`")},
  };
  for (const Case& c : cases) {
    // The streamed command and arguments tell which row of the table failed.
    EXPECT_EQ(call(gateway_, c.command, json_of(c.args)), c.expected) << c.command << " " << c.args;
  }
}

// All other arguments are valid, so the spelling of the interface is the only reason to refuse.
// The three lists are read back to show that the refused call did not save under some other
// interface either.
TEST_F(GatewayTest, RejectsACapitalisedInterfaceAndStoresNothing) {
  const auto answer = call(gateway_, "set_interface_configuration", json_of(R"({
    "cryptographicInterface": "CRYPTOKI", "tool": null,
    "configuration": {"isEnabled": true, "communicatorHostname": "h", "selectedGroup": "0x01"}})"));
  ASSERT_FALSE(answer.has_value());
  // Only the start of the message is compared, which leaves the list of accepted variants after it
  // open.
  EXPECT_TRUE(
      answer.error().starts_with("invalid args `cryptographicInterface` for command "
                                 "`set_interface_configuration`: unknown variant `CRYPTOKI`"))
      << answer.error();
  for (const char* name : {"pcsc", "cryptoki", "webauthn"}) {
    EXPECT_EQ(call(gateway_, "get_configured_tools", {{"cryptographicInterface", name}}),
              json::Json::array());
  }
}

TEST_F(GatewayTest, IgnoresExtraKeysAndReadsAnAbsentToolAsAny) {
  // A successful save answers JSON null. The unknown keys sit at both levels, `extra` beside the
  // arguments and `more` inside the configuration, and `expected` below shows that `more` is not
  // stored. This is an ASSERT because the lookups that follow need the saved record.
  ASSERT_EQ(call(gateway_, "set_interface_configuration", json_of(R"({
    "cryptographicInterface": "cryptoki", "extra": [1, 2],
    "configuration": {"isEnabled": true, "communicatorHostname": "h", "selectedGroup": "0x01", "more": 1}})")),
            json::Json(nullptr));
  const auto expected =
      json_of(R"({"isEnabled": true, "communicatorHostname": "h", "selectedGroup": "0x01"})");
  EXPECT_EQ(call(gateway_, "get_interface_configuration",
                 json_of(R"({"cryptographicInterface": "cryptoki"})")),
            expected);
  // An explicit null must find the same record as the absent key, since the save itself named no
  // tool.
  EXPECT_EQ(call(gateway_, "get_interface_configuration",
                 json_of(R"({"cryptographicInterface": "cryptoki", "tool": null})")),
            expected);
  EXPECT_EQ(call(gateway_, "get_interface_configuration",
                 json_of(R"({"cryptographicInterface": "cryptoki", "tool": ""})")),
            json::Json(nullptr));
}

class TestTableTest : public ::testing::Test {
 protected:
  // Responders left over from one test would otherwise be what the next test finds at
  // `pending.front()`. This body runs before the members are destroyed, so the responders go while
  // `gateway_` still exists.
  ~TestTableTest() override {
    std::lock_guard lock(pending_lock);
    pending.clear();
  }
  // One worker, so that a held worker would show.
  Gateway gateway_{commands::State{}, test_table(), 1};
};

TEST_F(TestTableTest, DecodesEachArgumentType) {
  // Keys are checked in table order: `communicatorHostname` is reported only once
  // `certificatePath` is there. The complete request names the host first and still yields `["/c",
  // "h"]`, so arguments go by key and not by position. `cryptoki` is an interface elsewhere, but
  // not one that can be created.
  const std::vector<Case> cases = {
      {"store_communicator_certificate", "{}",
       std::unexpected(
           "invalid args `certificatePath` for command `store_communicator_certificate`: "
           "command store_communicator_certificate missing required key certificatePath")},
      {"store_communicator_certificate", R"({"certificatePath": "/c"})",
       std::unexpected("invalid args `communicatorHostname` for command "
                       "`store_communicator_certificate`: command store_communicator_certificate "
                       "missing required key communicatorHostname")},
      {"store_communicator_certificate",
       R"({"communicatorHostname": "h", "certificatePath": "/c"})", json::Json::array({"/c", "h"})},
      {"spawn_interface_process", R"({"creatableInterface": "cryptoki"})",
       std::unexpected("invalid args `creatableInterface` for command `spawn_interface_process`: "
                       "unknown variant `cryptoki`, expected one of `pcsc`, `webauthn`")},
      {"spawn_interface_process", R"({"creatableInterface": "webauthn"})", json::Json("webauthn")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(gateway_, c.command, json_of(c.args)), c.expected) << c.command << " " << c.args;
  }
}

TEST_F(TestTableTest, ACommandThatFailsInternallyStillAnswers) {
  // Set up before the first call, because the failure is logged while that call is being handled.
  testing::LogCapture log;
  EXPECT_EQ(call(gateway_, "throws", {}),
            commands::Answer(std::unexpected("command throws failed: internal error")));
  EXPECT_EQ(call(gateway_, "throws_later", {}),
            commands::Answer(std::unexpected("command throws_later failed: internal error")));
  EXPECT_EQ(call(gateway_, "drops", {}),
            commands::Answer(std::unexpected("command drops failed: no answer")));
  // The exception's own text `boom` goes to the log, while the caller is told only of an internal
  // error.
  EXPECT_TRUE(log.contains("ERROR tarnwell::gateway] command throws failed: boom\n")) << log.text();
  // The pool's single worker survived all of them.
  EXPECT_EQ(call(gateway_, "spawn_interface_process", {{"creatableInterface", "pcsc"}}),
            json::Json("pcsc"));
}

TEST_F(TestTableTest, AnAsynchronousCommandAnswersLaterWithoutHoldingItsWorker) {
  // The callback refers to this local promise, so the test must not return before the callback has
  // run; `settled.get()` at the end waits for it.
  std::promise<commands::Answer> answer;
  auto settled = answer.get_future();
  gateway_.invoke("later", {{"text", "first"}},
                  [&](commands::Answer a) { answer.set_value(std::move(a)); });
  while (pending_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The only worker is free again while the first call waits.
  EXPECT_EQ(call(gateway_, "spawn_interface_process", {{"creatableInterface", "pcsc"}}),
            json::Json("pcsc"));
  // A wait of zero only polls. Timeout here means that the first call is still open although a
  // later one has already been answered.
  EXPECT_EQ(settled.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  commands::Responder done;
  {
    std::lock_guard lock(pending_lock);
    // This is a copy, so another one stays in `pending` until the fixture clears it. Taking it out
    // under the lock lets the answer be given without holding the lock.
    done = pending.front().second;
  }
  // Answers from a thread that is not one of the gateway's workers. The join puts this answer
  // before the next one, so it is certain which of the two must win.
  std::thread([done] { done(json::Json("later")); }).join();
  // If this got through, the callback would call set_value on a promise already set, which throws
  // std::future_error.
  done(json::Json("twice"));  // a second answer is dropped
  EXPECT_EQ(settled.get(), json::Json("later"));
}

// Unlike with `drops`, the handler has long returned when the responder is destroyed, so the
// answer cannot depend on the handler still running.
TEST_F(TestTableTest, AnAsynchronousCallDroppedUnansweredStillAnswers) {
  std::promise<commands::Answer> answer;
  auto settled = answer.get_future();
  gateway_.invoke("later", {{"text", "x"}},
                  [&](commands::Answer a) { answer.set_value(std::move(a)); });
  while (pending_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard lock(pending_lock);
    // Destroying the responder may run the callback while `pending_lock` is held. That cannot
    // deadlock, because the callback only sets the promise.
    pending.clear();
  }
  EXPECT_EQ(settled.get(), commands::Answer(std::unexpected("command later failed: no answer")));
}

TEST(GatewayConcurrencyTest, ManyConcurrentCallsEachGetTheirOwnAnswer) {
  constexpr int kCalls = 400;
  // Both vectors are declared outside the block below, so they outlive the gateway whose callbacks
  // write to them.
  std::vector<std::atomic<int>> answers(kCalls);
  std::vector<commands::Answer> received(kCalls);
  {
    Gateway gateway(commands::State{}, test_table(), 8);
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&, t] {
        // Each caller takes every fourth index from its own start: caller 1 sends 1, 5, 9 and so
        // on up to 397. Together the four cover 0 to 399 without overlap, so each index is sent
        // once.
        for (int i = t; i < kCalls; i += 4) {
          gateway.invoke("store_communicator_certificate",
                         {{"certificatePath", std::to_string(i)}, {"communicatorHostname", "h"}},
                         [&, i](commands::Answer a) {
                           // Each callback writes only the element of its own index, so `received`
                           // needs no lock. `i` is captured by value because the loop has moved on
                           // by the time the answer comes.
                           received[i] = std::move(a);
                           answers[i].fetch_add(1);
                         });
        }
      });
    }
    // The callers must be finished before the block ends, or one could still call `invoke` on a
    // gateway that is being destroyed.
    for (auto& caller : callers) caller.join();
  }  // destroying the gateway waits for its tasks
  for (int i = 0; i < kCalls; ++i) {
    // A count of 0 would be a lost answer and 2 a doubled one. The value then rules out swapped
    // answers: call 7 must have got `["7", "h"]`.
    EXPECT_EQ(answers[i].load(), 1) << i;
    EXPECT_EQ(received[i], json::Json::array({std::to_string(i), "h"})) << i;
  }
}

}  // namespace
}  // namespace tarnwell::gateway
