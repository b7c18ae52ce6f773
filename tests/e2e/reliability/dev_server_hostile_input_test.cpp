// Hostile requests to tarnwell-dev: each gets a clear refusal or error answer, what was stored
// before is still there, and the server goes on serving.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "dev_server_process.hpp"
#include "support/keep_alive_client.hpp"
#include "support/loopback_port.hpp"
#include "support/other_user.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::reliability {
namespace {

// Opening and closing brackets make 200,000 bytes, well below 1 MiB, so these bodies meet the
// nesting check and not the size refusal.
constexpr std::size_t kDepth = 100'000;

// Each test gets a fresh server with one entry, "kept", already stored. Reading that entry back
// after the hostile step shows both that the data is intact and that the server still answers.
class DevServerHostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = DevServerProcess::start(TARNWELL_DEV_BINARY, home_.path());
    ASSERT_TRUE(started.has_value()) << started.error();
    server_.emplace(std::move(*started));
    // A fatal failure here or above keeps the test body from running, so the tests may use server_
    // without checking it.
    ASSERT_EQ(invoke(kSave).body, R"({"ok":null})");
  }

  // Ends the Host line but not the header block: `more_headers` must bring its own line ends and
  // the blank line. Leaving that out is how a test keeps a block open.
  std::string head(std::string_view request_line, std::string_view more_headers = "") const {
    return fmt::format("{}\r\nHost: 127.0.0.1:{}\r\n{}", request_line, server_->port(),
                       more_headers);
  }

  // POST /invoke with `body` as it stands.
  std::string post(std::string_view body) const {
    // The length is counted in bytes from the view, so a body with a NUL byte or invalid UTF-8 is
    // sent whole and announced correctly.
    return head("POST /invoke HTTP/1.1",
                fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                            body.size(), body));
  }

  // Opens a new connection for each call, so it also shows that the server still accepts clients.
  // A failed exchange becomes a default reply, which then fails the caller's comparison of the
  // body.
  testing::HttpReply invoke(std::string_view body) {
    testing::KeepAliveClient client(server_->port());
    return client.request(post(body)).value_or(testing::HttpReply{});
  }

  static constexpr std::string_view kSave =
      R"({"cmd":"set_interface_configuration","args":{"cryptographicInterface":"pcsc","tool":"kept","configuration":{"isEnabled":true,"communicatorHostname":"kept","selectedGroup":"0x01"}}})";
  static constexpr std::string_view kLoad =
      R"({"cmd":"get_interface_configuration","args":{"cryptographicInterface":"pcsc","tool":"kept"}})";

  testing::TempHome home_;
  // Declared after home_ and so destroyed before it: the server is dead by the time its home
  // directory object goes away.
  std::optional<DevServerProcess> server_;
};

std::string deep_arrays() { return std::string(kDepth, '[') + std::string(kDepth, ']'); }

TEST_F(DevServerHostileInputTest, AnswersEveryHostileRequestAndKeepsServing) {
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string body_start;
  };
  // Compared as a prefix, like every body_start, so the server may add details after it. An empty
  // body_start leaves the body unchecked and tests the status alone.
  const std::string kTooDeep = "Malformed invoke message: nested deeper than 4 levels";
  const std::string nested_args = R"({"cmd":"get_configured_tools","args":)" + deep_arrays() + "}";
  // Here the arrays start one level further down, inside an args object that is itself well
  // formed.
  const std::string nested_value =
      R"({"cmd":"get_configured_tools","args":{"cryptographicInterface":)" + deep_arrays() + "}}";
  const std::vector<Case> cases = {
      {"nested arrays as args", post(nested_args), 400, kTooDeep},
      {"nested arrays as an argument", post(nested_value), 400, kTooDeep},
      {"nested arrays as the body", post(deep_arrays()), 400, kTooDeep},
      {"a raw NUL byte", post(std::string(R"({"cmd":"get_configured_tools")") + '\0' + "}"), 400,
       "Malformed invoke message: "},
      {"invalid UTF-8 in a text", post("{\"cmd\":\"get_configured_tools\xFF\"}"), 400,
       "Malformed invoke message: "},
      {"a lone surrogate escape", post(R"({"cmd":"\ud800"})"), 400, "Malformed invoke message: "},
      {"a 64 KB header",
       head("POST /invoke HTTP/1.1", "X-Filler: " + std::string(64 * 1024, 'x') +
                                         "\r\nContent-Type: application/json\r\n"
                                         "Content-Length: " +
                                         std::to_string(kLoad.size()) + "\r\n\r\n" +
                                         std::string(kLoad)),
       400, ""},
      {"a 100 KB request line", head("GET /" + std::string(100 * 1024, 'a') + " HTTP/1.1", "\r\n"),
       400, ""},
      // Refused unread instead of parsed (it would be "Malformed invoke message" then).
      {"a body over 1 MiB", post(std::string(2 << 20, ' ')), 413, "Request too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::KeepAliveClient client(server_->port());
    const auto reply = client.request(c.request);
    // A connection closed without an answer is a failure here: every case must get a real HTTP
    // status.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    EXPECT_TRUE(reply->body.starts_with(c.body_start)) << reply->body.substr(0, 200);
    EXPECT_EQ(invoke(kLoad).body,
              R"({"ok":{"isEnabled":true,"communicatorHostname":"kept","selectedGroup":"0x01"}})");
  }
}

// The resident memory of process `pid`, in bytes, from /proc.
std::size_t resident_bytes(pid_t pid) {
  // The line looks like "VmRSS:    5120 kB". stoul skips the blanks after the six-character label
  // and stops before the unit, so this one gives 5120 * 1024 bytes.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
  }
  // Reached when the process is gone or has no such line.
  return 0;
}

// A header block is refused once it is over its limit, whether in one field or in many.
TEST_F(DevServerHostileInputTest, KeepsMemoryFlatWhileAClientSendsAGigabyteOfHeader) {
  constexpr std::size_t kGigabyte = std::size_t(1) << 30;
  // 32 MiB of growth is allowed, a small part of the gigabyte offered, so a server that stores
  // what it receives exceeds it early.
  constexpr std::size_t kBound = 32 << 20;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"header fields", "X-Filler: a\r\n"},
      {"one header field", "a"},
  };
  for (const auto& [what, repeated] : cases) {
    SCOPED_TRACE(what);
    // Whole repeats are added until the block has at least 64 KiB: the 13-byte field is repeated
    // 5042 times, which makes 65,546 bytes.
    std::string block;
    while (block.size() < (64 << 10)) block += repeated;
    const int fd = testing::connect_to_port(server_->port(), std::chrono::seconds(5));
    ASSERT_GE(fd, 0);
    const std::size_t before = resident_bytes(server_->pid());
    std::size_t peak = before;
    // The head stops inside the value of field X. Blocks of "a" therefore lengthen that one value,
    // while the other block ends it with its first line and then adds field after field. Neither
    // ever sends the blank line that would complete the header.
    const std::string start = head("POST /invoke HTTP/1.1", "X: ");
    std::size_t sent = ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    // Growth past the bound also ends the loop, so a failing run stops early and does not use up
    // the machine's memory.
    while (sent < kGigabyte && peak < before + kBound) {
      const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
      if (n <= 0) break;  // refused and closed
      sent += static_cast<std::size_t>(n);
      // Reads /proc about once per 16 MiB instead of after every send. One send adds at most a
      // block, so the send that crosses a multiple of 16 MiB leaves a remainder below the block
      // size and is sampled.
      if (sent % (16 << 20) < block.size()) peak = std::max(peak, resident_bytes(server_->pid()));
    }
    ::close(fd);
    // A server that refuses early may never reach a sampling point in the loop, so memory is
    // measured once more here.
    peak = std::max(peak, resident_bytes(server_->pid()));
    // The peak starts at `before` and only rises, so the unsigned difference cannot wrap.
    EXPECT_LT(peak - before, kBound);
    EXPECT_EQ(invoke(kLoad).body,
              R"({"ok":{"isEnabled":true,"communicatorHostname":"kept","selectedGroup":"0x01"}})");
  }
}

// The soft and hard limits on open files of process `pid`, from /proc.
std::pair<std::string, std::string> open_file_limits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max open files")) continue;
    // The label itself contains blanks, so it is cut off first; the next two words are then the
    // soft and the hard limit.
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  // Two empty strings mean that the line was not found.
  return {};
}

TEST_F(DevServerHostileInputTest, RaisesItsOpenFileLimitToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // The server is started with a soft limit of 64, so a hard limit no higher than that could not
  // show any raising.
  if (before.rlim_max <= 64) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  rlimit low = before;
  low.rlim_cur = 64;  // inherited by the server
  server_->kill();    // it holds the controller API's port
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The old limit is put back before the result is asserted, because a failed assertion leaves the
  // test at once and later tests in this process would keep the limit of 64.
  auto started = DevServerProcess::start(TARNWELL_DEV_BINARY, home_.path());
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto [soft, hard] = open_file_limits(started->pid());
  EXPECT_EQ(soft, hard);
  // /proc writes an infinite limit as the word "unlimited", not as a number.
  EXPECT_EQ(hard, before.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(before.rlim_max));
}

TEST_F(DevServerHostileInputTest, ClosesConnectionsFromOtherUsersAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // The expected answer is empty, not an HTTP refusal: the other user gets no bytes at all.
  EXPECT_EQ(testing::exchange_as_nobody(server_->port(), post(kLoad)), "");
  EXPECT_EQ(invoke(kLoad).body,
            R"({"ok":{"isEnabled":true,"communicatorHostname":"kept","selectedGroup":"0x01"}})");
}

// Connections whose requests come slowly hold no thread of the server.
TEST_F(DevServerHostileInputTest, AnswersWhileSlowClientsTrickleTheirRequestsIn) {
  constexpr int kSlowClients = 64;
  std::vector<int> slow;
  for (int i = 0; i < kSlowClients; ++i) {
    slow.push_back(testing::connect_to_port(server_->port(), std::chrono::seconds(1)));
  }
  std::atomic<bool> done = false;
  std::thread trickle([&] {
    const std::string request = post(kLoad);
    // Every connection gets the same single byte every 100 ms. The 92 bytes of the kLoad body
    // alone take over nine seconds, so the requests are still incomplete when the normal one is
    // made. At the end the index wraps and a new request begins.
    for (std::size_t i = 0; !done; i = (i + 1) % request.size()) {
      // MSG_DONTWAIT keeps one full socket from holding up the others, and MSG_NOSIGNAL keeps a
      // closed one from ending the test with SIGPIPE.
      for (const int fd : slow) ::send(fd, &request[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const testing::HttpReply reply = invoke(kLoad);
  done = true;
  // The thread must have ended before the descriptors are closed, or it could write to a closed or
  // reused one.
  trickle.join();
  for (const int fd : slow) ::close(fd);
  EXPECT_EQ(reply.body,
            R"({"ok":{"isEnabled":true,"communicatorHostname":"kept","selectedGroup":"0x01"}})");
}

TEST_F(DevServerHostileInputTest, KeepsEscapedNulBytesInNamesExactly) {
  const std::string save =
      R"({"cmd":"set_interface_configuration","args":{"cryptographicInterface":"pcsc","tool":"a\u0000b","configuration":{"isEnabled":false,"communicatorHostname":"h\u0000","selectedGroup":"0x"}}})";
  ASSERT_EQ(invoke(save).body, R"({"ok":null})");
  EXPECT_EQ(
      invoke(
          R"({"cmd":"get_interface_configuration","args":{"cryptographicInterface":"pcsc","tool":"a\u0000b"}})")
          .body,
      R"({"ok":{"isEnabled":false,"communicatorHostname":"h\u0000","selectedGroup":"0x"}})");
  // A name cut off at the NUL would have been stored as "a" and found here.
  EXPECT_EQ(
      invoke(
          R"({"cmd":"get_interface_configuration","args":{"cryptographicInterface":"pcsc","tool":"a"}})")
          .body,
      R"({"ok":null})");
}

}  // namespace
}  // namespace tarnwell::reliability
