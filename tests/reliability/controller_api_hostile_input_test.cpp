// Hostile requests to the controller API: each gets an answer (or, for a request that never
// ends, a closed connection) without the server holding more than a bounded part of it, the
// stored configuration is still served, and the server goes on serving.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/server.hpp"
#include "base/file.hpp"
#include "config/key_value_controller_repo.hpp"
#include "support/http_exchange.hpp"
#include "support/loopback_port.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::api {
namespace {

using filesystem::File;

class ControllerApiHostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs_.ensure_controller_directory_structure_exists());
    auto repo = std::make_shared<config::KeyValueControllerRepo>(
        config::open_store(home_.controller_directory() / "store").value());
    ASSERT_TRUE(repo->set_interface_configuration({"kept", {0xAB}, true},
                                                  config::CryptographicInterface::Pcsc, {}));
    std::ofstream(fs_.construct_certificate_filepath("kept").value()) << "PEM";
    auto shared = std::make_shared<SharedState>();
    shared->state = State{repo, fs_};
    server_ = start_controller_server(shared, 0).value();
  }

  std::string get(const std::string& target, const std::string& more_headers = "") const {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more_headers + "\r\n";
  }

  void expect_kept() const {
    const auto reply = testing::get(server_->port(), "/pcsc/configuration");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"communicator_hostname":"kept","communicator_certificate_path":")" +
                              fs_.construct_certificate_filepath("kept").value().string() +
                              R"(","group_id":[171]})");
  }

  File connect() const {
    File socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return socket;
  }

  testing::TempHome home_;
  filesystem::FileSystem fs_;
  std::unique_ptr<HttpServer> server_;
};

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

TEST_F(ControllerApiHostileInputTest, AnswersHostileRequestsAndKeepsServing) {
  struct Case {
    const char* what;
    std::string request;
    int status;
    // The server answers and closes while the rest is still being sent; the client may then see
    // the connection reset before it reads the answer.
    bool refused_midway = false;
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
      {"an escaped NUL as the tool", get("/pcsc/configuration?tool=%00"), 200},
      {"invalid UTF-8 as the tool", get("/pcsc/configuration?tool=%FF%FE"), 200},
      {"a thousand other keys", get(many_keys), 200},
      // Broken escapes stay as they are, as URL-encoded form readers do.
      {"a broken escape in the query", get("/pcsc/configuration?tool=%G0"), 200},
      {"an escape cut short", get("/pcsc/configuration?tool=%"), 200},
      {"an escaped NUL as the host", get("/%00/certificate_path"), 404},
      {"invalid UTF-8 as the host", get("/%FF/certificate_path"), 404},
      {"an escaped NUL as the interface", get("/pcsc%00/configuration"), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = testing::exchange(server_->port(), c.request).status;
    if (c.refused_midway && status == 0) continue;
    EXPECT_EQ(status, c.status);
    expect_kept();
  }
}

TEST_F(ControllerApiHostileInputTest, EndsRequestsThatNeverEnd) {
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
TEST_F(ControllerApiHostileInputTest, KeepsMemoryFlatWhileAClientSendsAGigabyte) {
  constexpr std::size_t kGigabyte = std::size_t(1) << 30;
  constexpr std::size_t kBound = 32 << 20;
  const std::string post = "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\n";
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
TEST_F(ControllerApiHostileInputTest, AnswersWhileSlowClientsHoldManyConnections) {
  constexpr int kSlowClients = 1000;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_GE(before.rlim_max, static_cast<rlim_t>(kSlowClients + 64)) << "the hard limit is too low";
  rlimit low = before;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  server_.reset();
  auto shared = std::make_shared<SharedState>();
  shared->state = State{std::make_shared<config::KeyValueControllerRepo>(
                            config::open_store(home_.controller_directory() / "store2").value()),
                        fs_};
  auto server = start_controller_server(shared, 0);
  ASSERT_TRUE(server.has_value());
  const std::uint16_t port = (*server)->port();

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

  const auto reply = testing::get(port, "/pcsc/configuration");
  ::kill(slow, SIGKILL);
  ::waitpid(slow, nullptr, 0);
  server->reset();
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "No configuration found");
}

TEST_F(ControllerApiHostileInputTest, ServesWhileManyConnectionsStayIdle) {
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
