/*
 * Runs the controller's HTTP server on a loopback port and checks it from outside, through
 * replies, raw sockets, logs and the process's own descriptors. The fixture makes a temporary
 * home, opens the store there, puts it into the shared state and starts a server on a port the
 * system picks; tests then change the store, the certificate files or HOME while the server runs.
 * testing::get() and testing::exchange() cover single requests, and connect_to_server() gives a
 * descriptor for tests that pipeline or hold connections. Tests about workers and limits replace
 * server_ with one of their own.
 */
#include "api/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "config/key_value_controller_repo.hpp"
#include "support/http_exchange.hpp"
#include "support/log_capture.hpp"
#include "support/loopback_port.hpp"
#include "support/other_user.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::api {
namespace {

using config::CryptographicInterface;
using config::InternalInterfaceConfiguration;
using config::KeyValueControllerRepo;
using config::Tool;

class ControllerServerTest : public ::testing::Test {
 protected:
  // The folders must exist before the store is opened in them, and the state must be set before
  // the server that answers from it starts.
  ControllerServerTest() {
    EXPECT_TRUE(fs_.ensure_controller_directory_structure_exists());
    repo_ = std::make_shared<KeyValueControllerRepo>(
        config::open_store(home_.controller_directory() / "store").value());
    shared_->state = State{repo_, fs_};
    server_ = start_controller_server(shared_, 0).value();
  }

  void configure(CryptographicInterface interface, Tool tool, InternalInterfaceConfiguration c) {
    // A failed ASSERT returns from this helper, not from the test that called it.
    ASSERT_TRUE(repo_->set_interface_configuration(std::move(c), interface, std::move(tool)));
  }

  // Writes a certificate file for `host` where the certificate folder of the current HOME
  // keeps it.
  std::string store_certificate(const std::string& host) {
    const auto path = fs_.construct_certificate_filepath(host).value();
    std::ofstream(path) << "PEM";
    return path.string();
  }

  // A raw connection to the server, for byte-level exchanges; reads give up after 5 s so that a
  // stuck server fails the test. -1 when it cannot connect.
  int connect_to_server() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  testing::HttpReply get(const std::string& target, const std::string& host = "127.0.0.1") {
    return testing::get(server_->port(), target, host);
  }

  // Spells out the expected body as text, so key order and the lack of spaces are checked too.
  // Nothing is escaped, so host and path must be free of quotes and backslashes.
  static std::string configuration_json(const std::string& host, const std::string& path,
                                        const std::string& group) {
    return R"({"communicator_hostname":")" + host + R"(","communicator_certificate_path":")" +
           path + R"(","group_id":)" + group + "}";
  }

  // Members are destroyed in reverse order, so the server goes first, while its state, the store
  // and the home still exist.
  testing::TempHome home_;
  filesystem::FileSystem fs_;
  std::shared_ptr<KeyValueControllerRepo> repo_;
  std::shared_ptr<SharedState> shared_ = std::make_shared<SharedState>();
  std::unique_ptr<HttpServer> server_;
};

TEST_F(ControllerServerTest, ServesTheToolsOwnConfigurationElseTheAnyEntry) {
  // One interface with four entries: no tool, a named tool, an empty name and a name with a space.
  // Each has its own host, so the body tells which entry was used.
  configure(CryptographicInterface::Cryptoki, std::nullopt, {"any.host", {0xAB, 0x12}, true});
  configure(CryptographicInterface::Cryptoki, "firefox", {"ff.host", {}, true});
  configure(CryptographicInterface::Cryptoki, "", {"empty.host", {7}, false});
  configure(CryptographicInterface::Cryptoki, "a b", {"space.host", {1}, true});
  // The certificates must be there, or the answers would be 404. The group is listed in decimal:
  // 0xAB and 0x12 become 171 and 18.
  const auto any = configuration_json("any.host", store_certificate("any.host"), "[171,18]");
  const auto firefox = configuration_json("ff.host", store_certificate("ff.host"), "[]");
  const auto empty = configuration_json("empty.host", store_certificate("empty.host"), "[7]");
  const auto space = configuration_json("space.host", store_certificate("space.host"), "[1]");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/cryptoki/configuration", any},
      {"/cryptoki/configuration?tool=thunderbird", any},
      {"/cryptoki/configuration?tool=firefox", firefox},
      {"/cryptoki/configuration?tool=fire%66ox", firefox},
      {"/cryptoki/configuration?x=1&tool=firefox&y", firefox},
      {"/%63ryptoki/configuration?tool=firefox", firefox},
      {"/cryptoki/configuration?tool=", empty},  // switched off, still served
      {"/cryptoki/configuration?tool", empty},
      {"/cryptoki/configuration?tool=a+b", space},
      {"/cryptoki/configuration?tool=a%20b", space},
  };
  for (const auto& [target, body] : cases) {
    const auto reply = get(target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.header("Content-Type"), "application/json") << target;
    EXPECT_EQ(reply.body, body) << target;
  }

  // With its own entry gone, the empty name falls back to the entry without a tool, as an unknown
  // tool does.
  ASSERT_TRUE(repo_->remove_interface_configuration(CryptographicInterface::Cryptoki, ""));
  EXPECT_EQ(get("/cryptoki/configuration?tool=").body, any);
}

TEST_F(ControllerServerTest, AnswersConfigurationErrorsAsTabled) {
  // pcsc has an entry but no certificate, cryptoki has both, and webauthn has no entry.
  configure(CryptographicInterface::Pcsc, std::nullopt, {"no-certificate.host", {1}, true});
  configure(CryptographicInterface::Cryptoki, std::nullopt, {"h", {1}, true});
  store_certificate("h");
  const std::string unknown =
      "unknown variant `Cryptoki`, expected one of `pcsc`, `cryptoki`, `webauthn`";
  // The interface name is judged before the query: an unknown name with a doubled tool gives 404,
  // not 400. Paths that fit no route give 404 with an empty body, while the other errors carry a
  // text.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"/Cryptoki/configuration", 404, unknown},
      {"/Cryptoki/configuration?tool=a&tool=b", 404, unknown},
      {"/webauthn/configuration", 404, "No configuration found"},
      {"/webauthn/configuration?tool=x", 404, "No configuration found"},
      {"/pcsc/configuration?tool=x", 404, "No certificate found"},
      {"/cryptoki/configuration?tool=a&tool=b", 400,
       "Query deserialize error: duplicate field `tool`"},
      {"/cryptoki/configuration?tool&tool=", 400,
       "Query deserialize error: duplicate field `tool`"},
      {"/cryptoki/configuration/", 404, ""},
      {"/cryptoki", 404, ""},
      {"//configuration", 404, ""},
      {"/a/b/configuration", 404, ""},
      {"/", 404, ""},
  };
  for (const auto& [target, status, body] : cases) {
    const auto reply = get(target);
    EXPECT_EQ(reply.status, status) << target;
    EXPECT_EQ(reply.body, body) << target;
  }
}

TEST_F(ControllerServerTest, AnswersOnlyGet) {
  configure(CryptographicInterface::Cryptoki, std::nullopt, {"h", {1}, true});
  store_certificate("h");
  for (const std::string target : {"/cryptoki/configuration", "/h/certificate_path"}) {
    // GET must work first; otherwise a 404 below could come from a missing entry instead of the
    // method.
    ASSERT_EQ(get(target).status, 200) << target;
    // HEAD takes no body, so it comes without one.
    for (const std::string method : {"POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"}) {
      const std::string body = method == "HEAD" ? "" : "{}";
      const auto reply = testing::exchange(
          server_->port(), method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" +
                               "Content-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body);
      EXPECT_EQ(reply.status, 404) << method << " " << target;
      EXPECT_EQ(reply.body, "") << method << " " << target;
    }
  }
}

TEST_F(ControllerServerTest, ServesRequestsOneAfterAnotherOnAConnection) {
  const std::string path = store_certificate("h");
  const int fd = connect_to_server();
  ASSERT_GE(fd, 0);
  // Three requests in one send, answered 200, 404 and 404. The middle one carries a body, and its
  // three bytes must be consumed, or they would be read as the start of the next request.
  const std::string requests =
      "GET /h/certificate_path HTTP/1.1\r\nHost: localhost\r\n\r\n"
      "POST /h/certificate_path HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc"
      "GET /x/certificate_path HTTP/1.1\r\nHost: localhost\r\n\r\n";
  ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);

  std::string received;
  char buffer[4096];
  // The text of the last reply marks the end. Replies may arrive in pieces, so reading goes on
  // until it is there; a close or a timeout fails the test.
  while (received.find("No certificate found") == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(got, 0) << received;
    received.append(buffer, got);
  }
  // The searches run forward through the stream, to find the replies in the order of the requests.
  // The + 1 keeps the third search from matching the second reply again.
  const std::size_t first = received.find("HTTP/1.1 200 OK");
  const std::size_t second = received.find("HTTP/1.1 404", first);
  const std::size_t third = received.find("HTTP/1.1 404", second + 1);
  EXPECT_NE(first, std::string::npos) << received;
  EXPECT_NE(third, std::string::npos) << received;
  EXPECT_NE(received.find(path), std::string::npos) << received;

  // The connection is still open; stopping the server ends it.
  server_->stop();
  // A 0 from recv is an orderly close; a timeout or a reset would give -1.
  EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), 0);
  ::close(fd);
}

// A reply is written at once when the socket takes it; when the client reads late, the rest
// must follow, in order, each byte once.
TEST_F(ControllerServerTest, AnswersEveryPipelinedRequestOfAClientThatReadsLate) {
  const std::string request = "GET /x/certificate_path HTTP/1.1\r\nHost: localhost\r\n\r\n";
  const int fd = connect_to_server();
  ASSERT_GE(fd, 0);
  char buffer[65536];
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // One reply is read alone to learn its exact bytes. The same request must give the same reply,
  // so the stream expected below is this text repeated.
  const ssize_t one = ::recv(fd, buffer, sizeof buffer, 0);
  ASSERT_GT(one, 0);
  const std::string reply(buffer, one);
  ASSERT_TRUE(reply.starts_with("HTTP/1.1 404")) << reply;

  // Far more replies than the sockets' buffers hold until the client reads.
  constexpr int kRequests = 60000;
  std::string requests;
  for (int i = 0; i < kRequests; ++i) requests += request;
  // Sent from a thread of its own: at 53 bytes a request this is 3,180,000 bytes, and once the
  // buffers are full both ways send() blocks until this thread reads replies.
  std::thread sender([&] { ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL); });
  // Gives the server time to run into a full socket before the first read.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string received;
  while (received.size() < reply.size() * kRequests) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received.append(buffer, got);
  }
  sender.join();
  ::close(fd);
  std::string expected;
  for (int i = 0; i < kRequests; ++i) expected += reply;
  EXPECT_EQ(received.size(), expected.size());
  // Finds the first byte that differs. If the replies were merely cut short, this is the end of
  // `received`, which is why the sizes are compared as well.
  const auto differ = std::ranges::mismatch(received, expected).in1;
  EXPECT_TRUE(differ == received.end())
      << "the replies were cut or repeated at byte " << (differ - received.begin());
}

TEST_F(ControllerServerTest, FindsCertificatesOnlyInTheCertificateFolder) {
  const auto certificates = home_.controller_directory() / "certificates";
  // These files lie outside the certificate folder, under names that a host with .. in it could
  // reach if it were used as it stands.
  std::ofstream(home_.controller_directory() / "secret_certificate.pem") << "outside";
  std::ofstream(home_.path() / "etc_passwd_certificate.pem") << "outside";
  const std::string unconfigured = store_certificate("unconfigured.host");

  // The host is decoded, then its dots and slashes become underscores: ../secret has two dots and
  // a slash, so three underscores stand before secret. The dot in unconfigured.host is replaced in
  // the same way.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/unconfigured.host/certificate_path", "unconfigured_host_certificate.pem"},
      {"/..%2Fsecret/certificate_path", "___secret_certificate.pem"},
      {"/..%2F..%2Fetc%2Fpasswd/certificate_path", "______etc_passwd_certificate.pem"},
      {"/%2Fetc%2Fpasswd/certificate_path", "_etc_passwd_certificate.pem"},
      {"/..%2F..%2Fetc_passwd/certificate_path", "______etc_passwd_certificate.pem"},
  };
  for (const auto& [target, file] : cases) {
    const auto path = certificates / file;
    // The first case has its file already, and the last maps to the same file as the third, so the
    // 404 can be checked just where no file has been made yet.
    if (!std::filesystem::exists(path)) {
      EXPECT_EQ(get(target).body, "No certificate found") << target;
      EXPECT_EQ(get(target).status, 404) << target;
      std::ofstream(path) << "PEM";
    }
    const auto reply = get(target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.header("Content-Type"), "application/json") << target;
    EXPECT_EQ(reply.body, R"({"certificate_path":")" + path.string() + R"("})") << target;
  }
  // A raw "/" separates segments, so these match no route at all.
  EXPECT_EQ(get("/../secret/certificate_path").status, 404);
  EXPECT_EQ(get("/../secret/certificate_path").body, "");
  EXPECT_EQ(get("/unconfigured.host/certificate_path").body,
            R"({"certificate_path":")" + unconfigured + R"("})");
}

// Start-up refuses such a home; were it changed later, no path would be built from it, and the
// server goes on.
TEST_F(ControllerServerTest, AnswersA500UnderAHomeThatIsEmptyRelativeOrNotUtf8AndGoesOn) {
  configure(CryptographicInterface::Cryptoki, std::nullopt, {"h", {1}, true});
  const std::string good = store_certificate("h");
  testing::LogCapture log;
  for (const std::string home : {"", "relative", "/home/\xFF"}) {
    // HOME is put back at the end of each round, so the good home is in force again for the last
    // request.
    const testing::ScopedEnvironmentVariable bad_home("HOME", home);
    for (const std::string target : {"/cryptoki/configuration", "/h/certificate_path"}) {
      const auto reply = get(target);
      EXPECT_EQ(reply.status, 500) << home << target;
      EXPECT_EQ(reply.body, "") << home << target;
    }
  }
  EXPECT_TRUE(log.contains("Couldn't get certificate path: HomeDirectoryError(\"HOME is empty\")"))
      << log.text();
  EXPECT_EQ(get("/h/certificate_path").body, R"({"certificate_path":")" + good + R"("})");
}

TEST_F(ControllerServerTest, AnswersOnlyLoopbackHostNames) {
  store_certificate("h");
  // Names match without regard to case and may carry a numeric port. A missing Host is accepted,
  // while an empty or a second one is refused, as is a name that merely starts with an allowed
  // one.
  const std::vector<std::pair<std::string, int>> hosts = {
      {"Host: localhost\r\n", 200},
      {"Host: LocalHost:11115\r\n", 200},
      {"Host: 127.0.0.1\r\n", 200},
      {"Host: 127.0.0.1:8080\r\n", 200},
      {"Host: [::1]\r\n", 200},
      {"Host: [::1]:11115\r\n", 200},
      {"", 200},
      {"Host: evil.example\r\n", 400},
      {"Host: evil.example:11115\r\n", 400},
      {"Host: localhost.evil.example\r\n", 400},
      {"Host: 127.0.0.1.evil.example\r\n", 400},
      {"Host: 127.0.0.2\r\n", 400},
      {"Host: localhost:\r\n", 400},
      {"Host: localhost:http\r\n", 400},
      {"Host: [::1]x\r\n", 400},
      {"Host: ::1\r\n", 400},
      {"Host: \r\n", 400},
      {"Host: localhost\r\nHost: evil.example\r\n", 400},
  };
  for (const std::string version : {"HTTP/1.0", "HTTP/1.1"}) {
    for (const auto& [header, status] : hosts) {
      const auto reply =
          testing::exchange(server_->port(), "GET /h/certificate_path " + version + "\r\n" +
                                                 header + "Connection: close\r\n\r\n");
      EXPECT_EQ(reply.status, status) << version << " " << header;
    }
  }
  const auto refused = get("/cryptoki/configuration", "evil.example");
  EXPECT_EQ(refused.body, "Host must be localhost, 127.0.0.1 or [::1]");
  // The Host is checked before method and path: with an allowed Host this request would give 404.
  EXPECT_EQ(testing::exchange(server_->port(),
                              "POST /x HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 0\r\n\r\n")
                .status,
            400);
}

TEST_F(ControllerServerTest, SkipsEmptyLinesBeforeARequestLine) {
  const std::string path = store_certificate("h");
  const std::string request = "GET /h/certificate_path HTTP/1.1\r\nHost: localhost\r\n\r\n";
  // Bare line feeds count as empty lines too, alone or mixed with CRLF.
  for (const std::string before : {"\r\n", "\r\n\r\n\r\n", "\n", "\n\r\n"}) {
    const auto reply = testing::exchange(server_->port(), before + request);
    EXPECT_EQ(reply.status, 200) << ::testing::PrintToString(before);
    EXPECT_EQ(reply.body, R"({"certificate_path":")" + path + R"("})");
  }
  // Also between requests on one connection, sent one after another.
  const int fd = connect_to_server();
  ASSERT_GE(fd, 0);
  const std::string requests = request + "\r\n" + request;
  ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
  std::string received;
  char buffer[4096];
  ssize_t got;
  // Reads until a second 200 is there. With none yet, find() gives npos, and npos + 1 wraps to 0,
  // so the outer search starts at the front and finds none either.
  while (received.find("HTTP/1.1 200", received.find("HTTP/1.1 200") + 1) == std::string::npos &&
         (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    received.append(buffer, got);
  }
  ::close(fd);
  EXPECT_NE(received.find("HTTP/1.1 200", received.find("HTTP/1.1 200") + 1), std::string::npos)
      << received;
}

TEST_F(ControllerServerTest, FailsToBindATakenPort) {
  // A holder that allows sharing the port, as some servers do.
  const int holder = testing::hold_port(0, testing::PortSharing::Shared);
  ASSERT_GE(holder, 0);

  // The server's own port is tried too: its workers share that port among themselves, but a second
  // server must still be refused it.
  for (const std::uint16_t port : {testing::port_of(holder), server_->port()}) {
    auto second = start_controller_server(shared_, port);
    ASSERT_FALSE(second.has_value()) << port;
    EXPECT_EQ(second.error(), std::errc::address_in_use) << port;
  }
  ::close(holder);
  EXPECT_EQ(get("/h/certificate_path").status, 404);
}

// Each worker listens on a socket of its own, all sharing the port; a program that joins them
// (same user, SO_REUSEPORT) must not be given the adapters' connections.
TEST_F(ControllerServerTest, GivesNoConnectionToAProgramThatSharesThePortLater) {
  // Four workers mean four listening sockets. If the other program's socket got an equal share,
  // each connection would have a 1 in 5 chance of going there, and 40 connections would all miss
  // it about once in 7,500 runs.
  server_ = start_controller_server(shared_, 0, ServerLimits{.workers = 4}).value();
  const int intruder = testing::hold_port(server_->port(), testing::PortSharing::Shared);
  if (intruder < 0) GTEST_SKIP() << "the system keeps the port from the other program anyway";
  std::vector<int> connections;
  for (int i = 0; i < 40; ++i) connections.push_back(connect_to_server());
  // Each connection is queued on the socket it was given by the time connect() returns.
  pollfd queue{intruder, POLLIN, 0};
  EXPECT_EQ(::poll(&queue, 1, 0), 0) << "the other program was given a connection";
  for (const int fd : connections) ::close(fd);
  ::close(intruder);
  EXPECT_EQ(get("/h/certificate_path").status, 404);
}

// Emulator processes are started without closing descriptors: every socket must be marked so that
// no child keeps the port or a connection.
TEST_F(ControllerServerTest, KeepsItsSocketsFromChildProcesses) {
  const int fd = connect_to_server();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(get("/h/certificate_path").status, 404);  // the open connection has been accepted

  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // On Linux the link of a socket's descriptor reads socket:[number]. A link that cannot be read
    // gives an empty path, so that entry is skipped as well.
    if (!std::filesystem::read_symlink(entry.path(), ec).string().starts_with("socket:")) continue;
    const int descriptor = std::stoi(entry.path().filename().string());
    ++sockets;
    // The test's own end was opened with SOCK_CLOEXEC, so it can be held to the same rule.
    EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << "descriptor " << descriptor;
  }
  EXPECT_GE(sockets, 3);  // the listening socket and both ends of the connection
  ::close(fd);
}

TEST_F(ControllerServerTest, ClosesTheIdlestConnectionWhenFull) {
  // With one worker, all connections meet on it and count towards the same limit of three.
  server_ =
      start_controller_server(shared_, 0, ServerLimits{.max_connections = 3, .workers = 1}).value();
  const std::string request = "GET /h/certificate_path HTTP/1.1\r\nHost: localhost\r\n\r\n";
  // Answered once each: true while the connection stays open.
  const auto answers = [&](int fd) {
    char buffer[4096];
    // A send can succeed on a connection the server has closed, so the recv decides. MSG_NOSIGNAL
    // keeps a broken connection from ending the test with SIGPIPE.
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0 &&
           ::recv(fd, buffer, sizeof buffer, 0) > 0;
  };
  const int first = connect_to_server();
  const int second = connect_to_server();
  const int third = connect_to_server();
  // The first is asked again at the end, which leaves the second idle longest although it was not
  // the first to connect.
  for (const int fd : {first, second, third, first}) ASSERT_TRUE(answers(fd));

  // The second has gone longest without an answer: the fourth takes its place.
  const int fourth = connect_to_server();
  EXPECT_TRUE(answers(fourth));
  char byte;
  EXPECT_EQ(::recv(second, &byte, 1, 0), 0);
  for (const int fd : {first, third, fourth}) EXPECT_TRUE(answers(fd)) << fd;
  for (const int fd : {first, second, third, fourth}) ::close(fd);
}

// The kernel gives each connection to one of the workers' sockets at random; with room for one
// connection per worker, most orders of arrival would have a full worker close one.
TEST_F(ControllerServerTest, KeepsAsManyConnectionsAsItHasRoomForOnWhicheverWorkerTheyArrive) {
  // If each worker could hold just one, the eight connections would fit only when each went to a
  // different worker: 8! of 8^8 ways, about 1 in 416.
  constexpr unsigned kWorkers = 8;
  server_ = start_controller_server(shared_, 0,
                                    ServerLimits{.max_connections = kWorkers, .workers = kWorkers})
                .value();
  const std::string request = "GET /h/certificate_path HTTP/1.1\r\nHost: localhost\r\n\r\n";
  const auto answers = [&](int fd) {
    char buffer[4096];
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0 &&
           ::recv(fd, buffer, sizeof buffer, 0) > 0;
  };
  std::vector<int> connections;
  for (unsigned i = 0; i < kWorkers; ++i) {
    connections.push_back(connect_to_server());
    // Each is answered before the next is opened, so the server has taken it in and counts it as
    // open.
    ASSERT_TRUE(answers(connections.back())) << "connection " << i;
  }
  // Asked again with all eight opened, since a connection closed to make room for a later one
  // shows only now.
  for (std::size_t i = 0; i < connections.size(); ++i) {
    EXPECT_TRUE(answers(connections[i])) << "connection " << i << " was closed";
  }
  for (const int fd : connections) ::close(fd);
}

TEST_F(ControllerServerTest, ClosesConnectionsFromOtherUsersAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  store_certificate("h");
  const std::string request =
      "GET /h/certificate_path HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  // Not a byte comes back, not even an error reply. The same request from this user then gets 200,
  // so the request itself is not the reason.
  EXPECT_EQ(testing::exchange_as_nobody(server_->port(), request), "");
  EXPECT_EQ(testing::exchange(server_->port(), request).status, 200);
}

TEST_F(ControllerServerTest, LogsEachAnswerAtDebugLevel) {
  testing::LogCapture log("tarnwell::controller::endpoints=debug");
  configure(CryptographicInterface::Cryptoki, std::nullopt, {"h", {0xAB, 0x12}, true});
  const std::string path = store_certificate("h");
  ASSERT_EQ(get("/cryptoki/configuration?tool=firefox").status, 200);
  ASSERT_EQ(get("/h/certificate_path").status, 200);
  ASSERT_EQ(get("/cryptoki/configuration").status, 200);

  // The interface is logged by its variant name, so Cryptoki although the request says cryptoki.
  // Lines after the first stand four columns further in than their nesting asks: the closing brace
  // at 4, the fields at 8, the group's bytes at 12.
  EXPECT_TRUE(log.contains(
      "DEBUG tarnwell::controller::endpoints::interface_configuration] GET "
      "/Cryptoki/configuration?tool=Some(\"firefox\") -> HttpInterfaceConfigurationResponse {\n"
      "        communicator_hostname: \"h\",\n"
      "        communicator_certificate_path: \"" +
      path +
      "\",\n"
      "        group_id: [\n"
      "            171,\n"
      "            18,\n"
      "        ],\n"
      "    }\n"))
      << log.text();
  EXPECT_TRUE(log.contains("] GET /Cryptoki/configuration?tool=None -> "));
  EXPECT_TRUE(
      log.contains("DEBUG tarnwell::controller::endpoints::communicator_certificate_path] GET "
                   "/\"h\"/certificate_path -> CertificateResponse {\n"
                   "        certificate_path: \"" +
                   path +
                   "\",\n"
                   "    }\n"))
      << log.text();
}

}  // namespace
}  // namespace tarnwell::api
