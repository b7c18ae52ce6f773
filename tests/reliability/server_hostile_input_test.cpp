// Hostile requests to both servers of the one server code, the controller API and tarnwell-dev:
// each gets an answer (or, for a request that never ends, a closed connection) without the
// server holding more than a bounded part of it, the stored configuration is still served, and
// the server goes on serving.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/connection.hpp"
#include "api/server.hpp"
#include "base/file.hpp"
#include "config/key_value_controller_repo.hpp"
#include "dev_server/dev_server.hpp"
#include "support/http_exchange.hpp"
#include "support/loopback_port.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::api {
namespace {

using filesystem::File;

// One of the servers, serving the repository `repo` on a free port.
class Served {
 public:
  virtual ~Served() = default;
  virtual std::uint16_t port() const = 0;
  // The Host header the server answers.
  virtual std::string host() const = 0;
  // A request for the "Any" PC/SC configuration, and the body of its answer when it holds
  // `host` (whose certificate file is `certificate`) and the group AB.
  virtual std::string ask_kept() const = 0;
  virtual std::string kept_answer(const std::string& certificate) const = 0;
};

class ControllerApi final : public Served {
 public:
  ControllerApi(std::shared_ptr<config::ControllerRepo> repo, filesystem::FileSystem fs) {
    auto shared = std::make_shared<SharedState>();
    shared->state = State{std::move(repo), fs};
    server_ = start_controller_server(shared, 0).value();
  }
  std::uint16_t port() const override { return server_->port(); }
  std::string host() const override { return "127.0.0.1"; }
  std::string ask_kept() const override {
    return "GET /pcsc/configuration HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  }
  std::string kept_answer(const std::string& certificate) const override {
    return R"({"communicator_hostname":"kept","communicator_certificate_path":")" + certificate +
           R"(","group_id":[171]})";
  }

 private:
  std::unique_ptr<HttpServer> server_;
};

class DevServer final : public Served {
 public:
  DevServer(std::shared_ptr<config::ControllerRepo> repo, filesystem::FileSystem fs)
      : gateway_(commands::State{std::move(repo), nullptr, fs}, 2) {
    options_.port = 0;
    server_ = dev_server::start(options_, gateway_).value();
  }
  std::uint16_t port() const override { return server_->port(); }
  std::string host() const override { return fmt::format("127.0.0.1:{}", port()); }
  std::string ask_kept() const override {
    const std::string call =
        R"({"cmd":"get_interface_configuration","args":{"cryptographicInterface":"pcsc"}})";
    return fmt::format(
        "POST /invoke HTTP/1.1\r\nHost: {}\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
        host(), call.size(), call);
  }
  std::string kept_answer(const std::string&) const override {
    return R"({"ok":{"isEnabled":true,"communicatorHostname":"kept","selectedGroup":"0xAB"}})";
  }

 private:
  gateway::Gateway gateway_;
  dev_server::Options options_;
  std::unique_ptr<HttpServer> server_;
};

struct ServerKind {
  const char* name;
  std::function<std::unique_ptr<Served>(std::shared_ptr<config::ControllerRepo>,
                                        filesystem::FileSystem)>
      start;
};

class HostileInputTest : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs_.ensure_controller_directory_structure_exists());
    auto repo = std::make_shared<config::KeyValueControllerRepo>(
        config::open_store(home_.controller_directory() / "store").value());
    ASSERT_TRUE(repo->set_interface_configuration({"kept", {0xAB}, true},
                                                  config::CryptographicInterface::Pcsc, {}));
    std::ofstream(fs_.construct_certificate_filepath("kept").value()) << "PEM";
    server_ = GetParam().start(repo, fs_);
  }

  std::uint16_t port() const { return server_->port(); }

  std::string get(const std::string& target, const std::string& more_headers = "") const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + server_->host() + "\r\n" + more_headers +
           "\r\n";
  }

  void expect_kept() const {
    const auto reply = testing::exchange(port(), server_->ask_kept());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body,
              server_->kept_answer(fs_.construct_certificate_filepath("kept").value().string()));
  }

  File connect() const {
    File socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return socket;
  }

  bool is_controller_api() const { return std::string_view(GetParam().name) == "ControllerApi"; }

  testing::TempHome home_;
  filesystem::FileSystem fs_;
  std::unique_ptr<Served> server_;
};

void PrintTo(const ServerKind& kind, std::ostream* out) { *out << kind.name; }

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileInputTest,
    ::testing::Values(
        ServerKind{"ControllerApi",
                   [](auto repo, auto fs) { return std::make_unique<ControllerApi>(repo, fs); }},
        ServerKind{"DevServer",
                   [](auto repo, auto fs) { return std::make_unique<DevServer>(repo, fs); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused from the header alone where the header says enough: the body is never sent here, so a
// server that waited for it would time out without an answer. RFC 9112: a server must refuse a
// request whose body it cannot delimit, and neither server decodes a coding but chunked.
TEST_P(HostileInputTest, RefusesWhatItCannotReadFrameOrHold) {
  const RequestLimits limits = is_controller_api() ? RequestLimits{} : dev_server::rules().limits;
  const std::string host = "Host: " + server_->host() + "\r\n";
  const std::string chunks = "5\r\nhello\r\n0\r\n\r\n";
  const auto with = [&](const std::string& head, const std::string& more = "") {
    return head + "\r\n" + host + more + "\r\n";
  };
  const std::vector<std::pair<std::string, int>> cases = {
      {"GET\r\n\r\n", 400},
      {with("GET /x HTTP/9.9"), 400},
      {with("GET /x HTTP/1.1", "No colon here\r\n"), 400},
      {with("GET /x HTTP/1.1", "X: " + std::string(limits.header_bytes, 'x') + "\r\n"), 400},
      {with("POST /x HTTP/1.1", "Content-Length: x\r\n"), 400},
      {with("GET /x HTTP/1.1", "Content-Length: 5\r\n"), 400},
      {with("GET /x HTTP/1.1", "Transfer-Encoding: chunked\r\n"), 400},
      {with("HEAD /x HTTP/1.1", "Content-Length: 1\r\n"), 400},
      {with("HEAD /x HTTP/1.1", "Transfer-Encoding: chunked\r\n"), 400},
      {with("GET /x HTTP/1.1", "Content-Length: 0\r\n"), 404},
      {with("POST /x HTTP/1.1", fmt::format("Content-Length: {}\r\n", limits.body_bytes + 1)), 413},
      {with("DELETE /x HTTP/1.1", fmt::format("Content-Length: {}\r\n", limits.body_bytes + 1)),
       413},
      {with("POST /x HTTP/1.1", "Transfer-Encoding: chunked\r\n") + chunks, 404},
      {with("POST /x HTTP/1.1", "Transfer-Encoding:  CHUNKED \r\n") + chunks, 404},
      {with("POST /x HTTP/1.1", "Transfer-Encoding: chunked, gzip\r\n") + chunks, 400},
      {with("POST /x HTTP/1.1", "Transfer-Encoding: xchunked\r\n") + chunks, 400},
      {with("POST /x HTTP/1.1", "Transfer-Encoding: identity\r\n") + chunks, 400},
      {with("POST /x HTTP/1.1", "Transfer-Encoding: gzip, chunked\r\n") + chunks, 400},
      {with("POST /x HTTP/1.1", "Transfer-Encoding: chunked, chunked\r\n") + chunks, 400},
      {with("POST /x HTTP/1.1", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") +
           chunks,
       400},
      {with("POST /x HTTP/1.1", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") + chunks,
       400},
      {with("POST /x HTTP/1.0", "Transfer-Encoding: chunked\r\n") + chunks, 400},
  };
  for (const auto& [request, status] : cases) {
    EXPECT_EQ(testing::exchange(port(), request).status, status) << request.substr(0, 80);
  }
  expect_kept();
}

// A refused request's body must not be read as a request of its own, which would pass the checks
// and leave its answer queued on the connection for the page's next request.
TEST_P(HostileInputTest, EndsTheConnectionAfterARefusal) {
  const std::string inner = server_->ask_kept();
  const File socket = connect();
  const timeval patience{10, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const std::string head = "OPTIONS /x HTTP/1.1\r\nHost: evil.example\r\nContent-Length: " +
                           std::to_string(inner.size()) + "\r\n\r\n";
  ::send(socket.fd(), head.data(), head.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::send(socket.fd(), inner.data(), inner.size(), MSG_NOSIGNAL);

  std::string received;
  char buffer[4096];
  ssize_t got;
  while ((got = ::recv(socket.fd(), buffer, sizeof buffer, 0)) > 0) received.append(buffer, got);
  EXPECT_EQ(got, 0) << "the connection was left open";
  EXPECT_TRUE(received.starts_with(is_controller_api() ? "HTTP/1.1 400" : "HTTP/1.1 403"))
      << received;
  EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << received;
}

// One deadline per connection, renewed for each request and each reply: a connection that goes
// quiet, after a request or in the middle of one, is closed once its time is up, while one that
// goes on asking stays open for longer than that.
TEST_P(HostileInputTest, ClosesConnectionsThatGoQuietAndKeepsBusyOnes) {
  // Found by neither server's routes.
  const std::string request = "GET /a/b/c HTTP/1.1\r\nHost: " + server_->host() + "\r\n\r\n";
  // Reads that wait up to twice the time a connection is given, then report it as open.
  const auto quiet_after = [&] {
    File socket = connect();
    const timeval timeout{2 * kTimeoutSeconds, 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return socket;
  };
  const auto answered = [](int fd) {
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    return got > 0 && std::string_view(buffer, got).starts_with("HTTP/1.1 404");
  };
  const File after_request = quiet_after();
  const File in_request = quiet_after();
  const File busy = quiet_after();
  ::send(after_request.fd(), request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(answered(after_request.fd()));
  ::send(in_request.fd(), request.data(), 10, MSG_NOSIGNAL);

  for (int i = 0; i < kTimeoutSeconds + 2; ++i) {
    ::send(busy.fd(), request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(answered(busy.fd())) << "request " << i;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  char buffer[64];
  for (const int fd : {after_request.fd(), in_request.fd()}) {
    EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), 0) << "the quiet connection was left open";
  }
}

// This process's resident memory, in bytes, from /proc.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// The peak of this process's resident memory while `run` runs, sampled every millisecond;
// `over` turns true once it has grown by more than `bound`, for `run` to give up early.
std::size_t peak_growth(std::size_t bound,
                        const std::function<void(const std::atomic<bool>&)>& run) {
  const std::size_t before = resident_bytes();
  std::atomic<bool> done = false;
  std::atomic<bool> over = false;
  std::size_t peak = before;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, resident_bytes());
      if (peak > before + bound) over = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  run(over);
  done = true;
  sampler.join();
  return peak - before;
}

TEST_P(HostileInputTest, AnswersHostileRequestsAndKeepsServing) {
  struct Case {
    const char* what;
    std::string request;
    int status;
    // The server answers and closes while the rest is still being sent; the client may then see
    // the connection reset before it reads the answer.
    bool refused_midway = false;
    // Of the controller API's routes.
    bool routed = false;
  };
  std::string many_keys = "/pcsc/configuration?";
  for (int i = 0; i < 1000; ++i) many_keys += "k" + std::to_string(i) + "=v&";
  const std::vector<Case> cases = {
      // Refused from the headers: the server does not wait for, or keep, the gigabyte.
      {"a body of 1 GiB", get("/pcsc/configuration", "Content-Length: 1073741824\r\n"), 400},
      {"a chunked body of 2 MiB",
       get("/pcsc/configuration", "Transfer-Encoding: chunked\r\n") + "200000\r\n" +
           std::string(0x200000, 'x') + "\r\n0\r\n\r\n",
       400, true},
      {"a 1 MiB request line", get("/" + std::string(1 << 20, 'a') + "/certificate_path"), 400,
       true},
      {"10000 headers",
       get("/pcsc/configuration",
           [] {
             std::string headers;
             for (int i = 0; i < 10000; ++i) headers += "X-" + std::to_string(i) + ": y\r\n";
             return headers;
           }()),
       400},
      // Taken as tools without a configuration of their own: the "Any" entry answers.
      {"an escaped NUL as the tool", get("/pcsc/configuration?tool=%00"), 200, false, true},
      {"invalid UTF-8 as the tool", get("/pcsc/configuration?tool=%FF%FE"), 200, false, true},
      {"a thousand other keys", get(many_keys), 200, false, true},
      // Broken escapes stay as they are, as URL-encoded form readers do.
      {"a broken escape in the query", get("/pcsc/configuration?tool=%G0"), 200, false, true},
      {"an escape cut short", get("/pcsc/configuration?tool=%"), 200, false, true},
      {"an escaped NUL as the host", get("/%00/certificate_path"), 404, false, true},
      {"invalid UTF-8 as the host", get("/%FF/certificate_path"), 404, false, true},
      {"an escaped NUL as the interface", get("/pcsc%00/configuration"), 404, false, true},
  };
  for (const Case& c : cases) {
    if (c.routed && !is_controller_api()) continue;
    SCOPED_TRACE(c.what);
    const int status = testing::exchange(server_->port(), c.request).status;
    if (c.refused_midway && status == 0) continue;
    EXPECT_EQ(status, c.status);
    expect_kept();
  }
}

TEST_P(HostileInputTest, EndsRequestsThatNeverEnd) {
  // A request line without its end, longer than any the server reads: it gives up instead of
  // buffering whatever comes.
  const File socket = connect();
  const timeval patience{10, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  const std::string endless = "GET /" + std::string(64 << 10, 'a');
  std::size_t sent = 0;
  for (int i = 0; i < 512; ++i) {
    const ssize_t n = ::send(socket.fd(), endless.data(), endless.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  EXPECT_LT(sent, 512 * endless.size());
  expect_kept();
}

// A client that sends a gigabyte (endlessly, for all it knows) of one piece of a request: the
// server holds a bounded share of it at any time, refuses, and closes the connection.
TEST_P(HostileInputTest, KeepsMemoryFlatWhileAClientSendsAGigabyte) {
  constexpr std::size_t kGigabyte = std::size_t(1) << 30;
  constexpr std::size_t kBound = 32 << 20;
  const std::string post = "POST /x HTTP/1.1\r\nHost: " + server_->host() + "\r\n";
  const std::string chunked_get = get("/cryptoki/configuration", "Transfer-Encoding: chunked\r\n");
  const std::string chunked_post = post + "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* what;
    std::string start;
    std::string repeated;
  };
  const std::vector<Case> cases = {
      {"a request line", "GET /", std::string(64 << 10, 'a')},
      {"a header field", "GET / HTTP/1.1\r\nX: ", std::string(64 << 10, 'a')},
      {"header fields", "GET / HTTP/1.1\r\n", "X-Filler: a\r\n"},
      {"empty lines before the request line", "", "\r\n"},
      {"a GET's chunk extension", chunked_get + "1;", std::string(64 << 10, 'a')},
      {"a chunk extension", chunked_post + "1;", std::string(64 << 10, 'a')},
      {"leading zeros of a chunk size", chunked_post, std::string(64 << 10, '0')},
      {"chunks with long extensions", chunked_post, "1;" + std::string(8 << 10, 'a') + "\r\nx\r\n"},
      {"chunks of one byte", chunked_post, "1\r\nx\r\n"},
      {"a trailer field", chunked_post + "0\r\nX: ", std::string(64 << 10, 'a')},
      {"trailer fields", chunked_post + "0\r\n", "X-Filler: a\r\n"},
      {"a body", post + "Content-Length: 1073741824\r\n\r\n", std::string(64 << 10, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string block;
    while (block.size() < (64 << 10)) block += c.repeated;
    const File socket = connect();
    std::size_t sent = 0;
    const std::size_t growth = peak_growth(kBound, [&](const std::atomic<bool>& over) {
      sent = ::send(socket.fd(), c.start.data(), c.start.size(), MSG_NOSIGNAL);
      while (sent < kGigabyte && !over) {
        const ssize_t n = ::send(socket.fd(), block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0) break;  // refused and closed
        sent += static_cast<std::size_t>(n);
      }
    });
    EXPECT_LT(growth, kBound);
    // Refused long before the end, socket buffers aside.
    EXPECT_LT(sent, kBound);
    expect_kept();
  }
}

// With the usual desktop limit on open files, many connections that trickle their requests in
// byte by byte: the server keeps descriptors to spare, closes the idlest connections for new
// ones, and answers a normal client while the slow ones are still connected.
TEST_P(HostileInputTest, AnswersWhileSlowClientsHoldManyConnections) {
  constexpr int kSlowClients = 1000;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_GE(before.rlim_max, static_cast<rlim_t>(kSlowClients + 64)) << "the hard limit is too low";
  rlimit low = before;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  server_.reset();
  auto server =
      GetParam().start(std::make_shared<config::KeyValueControllerRepo>(
                           config::open_store(home_.controller_directory() / "store2").value()),
                       fs_);
  const std::uint16_t port = server->port();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t slow = ::fork();
  if (slow == 0) {
    // System calls only: this process has threads.
    ::setrlimit(RLIMIT_NOFILE, &before);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static int sockets[kSlowClients];
    for (int& fd : sockets) {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ::write(ready[1], "x", 1);
    const char request[] = "GET /pcsc/configuration HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (std::size_t i = 0;; i = (i + 1) % (sizeof request - 1)) {
      for (int fd : sockets) ::send(fd, &request[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::usleep(100'000);
    }
  }
  ASSERT_GT(slow, 0);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);

  const auto reply = testing::exchange(port, server->ask_kept());
  ::kill(slow, SIGKILL);
  ::waitpid(slow, nullptr, 0);
  server.reset();
  ::setrlimit(RLIMIT_NOFILE, &before);
  // Nothing is stored in this one.
  EXPECT_EQ(reply.body, is_controller_api() ? "No configuration found" : R"({"ok":null})");
}

TEST_P(HostileInputTest, ServesWhileManyConnectionsStayIdle) {
  // Both ends of every connection are in this process: a thousand descriptors, more than a
  // user's session allows by default (1024) beside the rest.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  std::vector<File> idle;
  for (int i = 0; i < 500; ++i) idle.push_back(connect());
  // Half of them with a request begun and never finished.
  for (std::size_t i = 0; i < idle.size(); i += 2) {
    ::send(idle[i].fd(), "GET /pcsc/config", 16, MSG_NOSIGNAL);
  }
  expect_kept();
}

}  // namespace
}  // namespace tarnwell::api
