/*
 * Starts the real tarnwell-dev executable and talks to it over loopback HTTP, checking page
 * serving, host filtering, posted commands and the failure when its port is taken. DevServer owns
 * the child process and sends its output to files in the test's home; the HTTP clients then poll
 * until a first reply shows that the server listens. The home must exist before the process is
 * spawned and outlast it, so declaration order matters wherever the two appear together. State is
 * checked from outside: a test saves or attempts a save by POST to /invoke, then reads back
 * through another command or through the controller API on port 11115.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "gateway/invocation.hpp"
#include "support/child_processes.hpp"
#include "support/http_exchange.hpp"
#include "support/keep_alive_client.hpp"
#include "support/loopback_port.hpp"
#include "support/own_network.hpp"
#include "support/temp_home.hpp"

// POSIX leaves it to the program to declare this variable; it is passed on so that the child gets
// the test's current environment.
extern char** environ;

namespace tarnwell::dev_server {
namespace {

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so it
// is flushed and closed before the function returns, and a server started afterwards finds the
// whole content.
void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// tarnwell-dev running in the test's home with its output in files there.
class DevServer {
 public:
  DevServer(const testing::TempHome& home, int port, const std::filesystem::path& ui)
      : out_(home.path() / "out.txt"), err_(home.path() / "err.txt") {
    // Both texts need names that live until posix_spawn returns, because argv holds only pointers
    // into them.
    const std::string port_text = std::to_string(port);
    const std::string ui_text = ui.string();
    // posix_spawn does not search PATH, so the first entry must be a usable path to the
    // executable; the null pointer ends the list.
    std::vector<const char*> argv = {TARNWELL_DEV_EXECUTABLE, "--port", port_text.c_str(), "--ui",
                                     ui_text.c_str(),         nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirections are carried out in the child, so the test's own standard output and error
    // stay as they are. O_TRUNC drops what an earlier server left in the same home.
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn reports failure through a non-zero return value rather than through errno.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ) !=
        0) {
      // After a failed spawn the pid is unspecified. The destructor tests for a positive pid, so
      // -1 keeps it from signalling; kill with -1 would address every process the user may signal.
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~DevServer() {
    // A set status means that the child has already been reaped; its pid may by then belong to
    // another process and must not be signalled.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGTERM);
      // Blocks until the child is gone, so that it leaves no zombie and no longer runs when the
      // home declared before it is destroyed.
      wait();
    }
  }

  // The exit status once the process ended by itself, waiting up to 10 s.
  std::optional<int> exit_status() {
    // A child can be reaped only once, so the status is kept for later calls and for the
    // destructor. After a timeout it stays empty: a later call waits again, and the destructor
    // still terminates the process.
    if (!status_) status_ = testing::wait_for_exit(pid_, std::chrono::seconds(10));
    return status_;
  }
  std::string standard_error() const { return testing::read_file(err_); }
  std::string standard_output() const { return testing::read_file(out_); }

 private:
  void wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Marks the child as reaped. The real status is dropped, since only the destructor calls this.
    status_ = -1;
  }
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Gives each test a fresh home, a free port and a running server. Members are destroyed in reverse
// order: first the client's connection, then the server process, and the home last.
class DevServerTest : public ::testing::Test {
 protected:
  DevServerTest() {
    write_file(ui_ / "index.html", "<!doctype html><title>page</title>");
    write_file(ui_ / "assets" / "app.js", "export const x = 1;");
    // Lies beside the ui folder, not in it, so that the path traversal cases aim at a file that
    // exists and a 404 means refusal rather than absence.
    write_file(home_.path() / "secret.txt", "secret");
    port_ = testing::free_port();
    server_.emplace(home_, port_, ui_);
    client_.emplace(port_);
    // Polls because spawning returns before the server listens. The pauses alone add up to 10 s
    // (1000 times 10 ms) before it gives up.
    for (int i = 0; i < 1000; ++i) {
      if (client_->get("/")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // ASSERT macros cannot be used in a constructor. This failure is not fatal, so the test body
    // still runs, but the test is reported as failed with the server's own message.
    ADD_FAILURE() << "tarnwell-dev did not come up: " << server_->standard_error();
  }

  std::string own_host() const { return "127.0.0.1:" + std::to_string(port_); }

  // POSTs `body` to /invoke; the status and the body.
  std::pair<int, std::string> post(const std::string& body,
                                   const std::string& content_type = "application/json") {
    auto result = client_->post("/invoke", body, content_type);
    // Status 0 is no HTTP status, so a lost connection fails the comparison in the calling test
    // instead of crashing it.
    if (!result) return {0, ""};
    return {result->status, result->body};
  }

  testing::TempHome home_;
  // Initialised from home_, so it must stay declared after it.
  std::filesystem::path ui_ = home_.path() / "ui";
  int port_ = 0;
  std::optional<DevServer> server_;
  std::optional<testing::KeepAliveClient> client_;
};

TEST_F(DevServerTest, ServesThePageForItsRoutesAndAssetsByName) {
  struct Case {
    const char* path;
    int status;
    const char* body;
    const char* content_type;
  };
  // "/cryptoki" has no file in the ui folder and still gets the page, while a missing name under
  // /assets gets 404. Both traversal paths lead to the secret if followed:
  // ui/assets/%2e%2e/../secret.txt decodes to ui/assets/../../secret.txt, which is secret.txt in
  // the home.
  const std::vector<Case> cases = {
      {"/", 200, "<!doctype html><title>page</title>", "text/html; charset=utf-8"},
      {"/cryptoki", 200, "<!doctype html><title>page</title>", "text/html; charset=utf-8"},
      {"/assets/app.js", 200, "export const x = 1;", "text/javascript; charset=utf-8"},
      {"/assets/missing.js", 404, "Not found", nullptr},
      {"/../secret.txt", 404, "Not found", nullptr},
      {"/assets/%2e%2e/../secret.txt", 404, "Not found", nullptr},
  };
  for (const Case& c : cases) {
    auto result = client_->get(c.path);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.path;
    EXPECT_EQ(result->body, c.body) << c.path;
    // Refused paths carry a null type, and their headers are not checked.
    if (c.content_type) {
      EXPECT_EQ(result->header("Content-Type"), c.content_type) << c.path;
      EXPECT_EQ(result->header("Cache-Control"), "no-cache") << c.path;
    }
  }
}

TEST_F(DevServerTest, RefusesRequestsForAnyOtherHost) {
  const std::string port = std::to_string(port_);
  // Any port but the server's own will do; 65535 has no successor, so it wraps to 1.
  const std::string other_port = std::to_string(port_ == 65535 ? 1 : port_ + 1);
  struct Case {
    std::string host;
    int status;
  };
  // The name and the port must both match: a loopback name without a port or with a neighbouring
  // port is refused, and so is a foreign name that merely begins with 127.0.0.1.
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"[::1]:" + port, 200},
      {"attacker.example:" + port, 403},
      {"127.0.0.1", 403},
      {"localhost:" + other_port, 403},
      {"127.0.0.1.attacker.example:" + port, 403},
  };
  // An unknown command is still answered with status 200 and an "err" body, so 200 here shows that
  // the request passed the host check without changing anything.
  const std::string call = R"({"cmd":"x"})";
  for (const Case& c : cases) {
    for (const bool invoke : {false, true}) {
      // Written out by hand so that the Host header is exactly the one under test.
      const std::string request =
          invoke ? "POST /invoke HTTP/1.1\r\nHost: " + c.host +
                       "\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(call.size()) + "\r\n\r\n" + call
                 : "GET / HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n";
      EXPECT_EQ(testing::exchange(port_, request).status, c.status)
          << c.host << (invoke ? " /invoke" : " /");
    }
  }
  const auto refused = testing::get(port_, "/", "attacker.example");
  EXPECT_EQ(refused.body, "Forbidden: not addressed to this server's own loopback address");
  // A browser always names the host; a request without one is not the page's.
  EXPECT_EQ(testing::exchange(port_, "GET / HTTP/1.0\r\n\r\n").status, 403);
}

// All the bytes the server sends on one connection after `request`, until it closes.
std::string exchange_all(int port, const std::string& request) {
  const int fd =
      testing::connect_to_port(static_cast<std::uint16_t>(port), std::chrono::seconds(5));
  std::string received;
  if (fd < 0) return received;
  // A failed connection or a short send yields an empty string, which the caller's check for a 403
  // status line rejects.
  if (::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    // Ends when the server closes the connection (0) or on an error (-1), so a second response on
    // the same connection is collected too.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, n);
  }
  ::close(fd);
  return received;
}

TEST_F(DevServerTest, NeverTakesARefusedBodyForARequest) {
  const std::string save =
      R"({"cmd":"set_interface_configuration","args":{"cryptographicInterface":"pcsc","tool":"smuggled",)"
      R"("configuration":{"isEnabled":true,"communicatorHostname":"h","selectedGroup":"0x01"}}})";
  // A complete request with the right host and content type, which would be carried out if the
  // server read it as a request of its own.
  const std::string inner =
      "POST /invoke HTTP/1.1\r\nHost: " + own_host() +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(save.size()) +
      "\r\n\r\n" + save;
  for (const char* outer : {"POST /elsewhere", "GET /"}) {
    const std::string request =
        std::string(outer) +
        " HTTP/1.1\r\nHost: attacker.example\r\nContent-Type: text/plain\r\n"
        "Content-Length: " +
        std::to_string(inner.size()) + "\r\n\r\n" + inner;
    const std::string received = exchange_all(port_, request);
    EXPECT_TRUE(received.starts_with("HTTP/1.1 403")) << received;
    // The search starts at 1 to skip the status line at position 0; a further match would mean
    // that the body was answered as a second request.
    EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << received;
  }
  // An empty list confirms that the hidden save did not run, even if it had gone unanswered.
  EXPECT_EQ(post(R"({"cmd": "get_configured_tools", "args": {"cryptographicInterface": "pcsc"}})"),
            std::make_pair(200, std::string(R"({"ok":[]})")));
}

TEST_F(DevServerTest, RunsCommandsPostedAsJson) {
  // The group is sent in lower case as 0x0a1b and expected back as 0x0A1B, so the reply shows the
  // normalised form and not an echo of the input.
  const std::string save = R"({"cmd": "set_interface_configuration", "args": {
      "cryptographicInterface": "cryptoki", "tool": "firefox",
      "configuration": {"isEnabled": true, "communicatorHostname": "h", "selectedGroup": "0x0a1b"}}})";
  EXPECT_EQ(post(save), std::make_pair(200, std::string(R"({"ok":null})")));
  EXPECT_EQ(
      post(
          R"({"cmd": "get_interface_configuration", "args": {"cryptographicInterface": "cryptoki", "tool": "firefox"}})"),
      std::make_pair(
          200,
          std::string(
              R"({"ok":{"isEnabled":true,"communicatorHostname":"h","selectedGroup":"0x0A1B"}})")));
  EXPECT_EQ(post(R"({"cmd": "Get_groups", "args": {}})"),
            std::make_pair(200, std::string(R"({"err":"command Get_groups not found"})")));
  EXPECT_EQ(
      post(R"({"cmd": "get_configured_tools"})"),
      std::make_pair(
          200,
          std::string(
              R"({"err":"invalid args `cryptographicInterface` for command `get_configured_tools`: command get_configured_tools missing required key cryptographicInterface"})")));
}

TEST_F(DevServerTest, ServesASavedConfigurationThroughTheControllerApi) {
  // The configuration endpoint answers only for a host whose certificate is stored, so the file
  // has to be there before the query.
  write_file(home_.controller_directory() / "certificates" / "h_certificate.pem", "pem");
  // Saved with a null tool, the entry that answers for tools without one of their own, and then
  // queried as firefox. The group 0xab12 comes back as the bytes 0xab = 171 and 0x12 = 18.
  const std::string save = R"({"cmd": "set_interface_configuration", "args": {
      "cryptographicInterface": "cryptoki", "tool": null,
      "configuration": {"isEnabled": false, "communicatorHostname": "h", "selectedGroup": "0xab12"}}})";
  ASSERT_EQ(post(save), std::make_pair(200, std::string(R"({"ok":null})")));
  const auto reply = testing::get(11115, "/cryptoki/configuration?tool=firefox");
  EXPECT_EQ(reply.status, 200);
  const std::string path = (std::filesystem::absolute(home_.controller_directory()) /
                            "certificates" / "h_certificate.pem")
                               .string();
  EXPECT_EQ(reply.body, R"({"communicator_hostname":"h","communicator_certificate_path":")" + path +
                            R"(","group_id":[171,18]})");
}

TEST_F(DevServerTest, RefusesBodiesThatAreNotJson) {
  const std::string save = R"({"cmd": "set_interface_configuration", "args": {
      "cryptographicInterface": "pcsc",
      "configuration": {"isEnabled": true, "communicatorHostname": "h", "selectedGroup": "0x01"}}})";
  // The body is valid JSON, so only the type can cause the 415. The list includes types that
  // merely contain or begin with application/json, which a substring or prefix match would let
  // through.
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded",
                           "text/plain; type=application/json", "application/jsonp", ""}) {
    EXPECT_EQ(post(save, type).first, 415) << type;
  }
  // Refused with the app's own words for the same message.
  const std::string deep = R"({"cmd": "get_configured_tools", "args": {"a": [[[1]]]}})";
  for (const std::string& body :
       {std::string(), std::string("{"), std::string(R"({"cmd": "x", "cmd": "y"})"),
        std::string(R"(["get_configured_tools"])"), std::string(R"({"cmd": 1})"),
        std::string(R"({"cmd": "get_configured_tools", "args": []})"), deep}) {
    // The expected text comes from calling the parser in the test process, so the wording is not
    // repeated here and the two cannot drift apart.
    EXPECT_EQ(post(body), std::make_pair(400, gateway::parse_invocation(body).error())) << body;
  }
  // None of them ran.
  EXPECT_EQ(post(R"({"cmd": "get_configured_tools", "args": {"cryptographicInterface": "pcsc"}})"),
            std::make_pair(200, std::string(R"({"ok":[]})")));
}

// Nothing of the server lives in the file system: a runtime folder that is missing, empty or
// unset changes nothing.
TEST(DevServerEnvironmentTest, ServesWhateverXdgRuntimeDirSays) {
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  // Copied because the pointer from getenv may become invalid once setenv or unsetenv changes the
  // variable.
  const std::optional<std::string> kept =
      before ? std::optional<std::string>(before) : std::nullopt;
  // The cast is needed for the list to have a single element type; a bare nullptr would not deduce
  // to const char*. Null stands for an unset variable, which differs from an empty one.
  for (const char* runtime : {"/nonexistent/runtime", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(runtime ? runtime : "unset");
    if (runtime) {
      ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    testing::TempHome home;
    write_file(home.path() / "ui" / "index.html", "page");
    const int port = testing::free_port();
    // Must come after the environment change, since the child receives its environment when it is
    // spawned. It is stopped at the end of each pass, before that pass's home is destroyed.
    DevServer server(home, port, home.path() / "ui");
    testing::KeepAliveClient client(static_cast<std::uint16_t>(port));
    std::optional<testing::HttpReply> page;
    for (int i = 0; i < 1000 && !page; ++i) {
      page = client.get("/");
      if (!page) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(page) << server.standard_error();
    EXPECT_EQ(page->body, "page");
    const auto tools = client.post(
        "/invoke",
        R"({"cmd": "get_configured_tools", "args": {"cryptographicInterface": "pcsc"}})");
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->body, R"({"ok":[]})");
  }
  if (kept) {
    ::setenv("XDG_RUNTIME_DIR", kept->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

// In a child process of its own network: tarnwell-dev on port 11116 (and the controller API on
// 11115) in a fresh home, `saves` configurations saved and each read back at once. The exit
// status: 0 when every read gave its own save, 1 when not (said on standard error), 77 when the
// system gives no network namespace.
[[noreturn]] void save_and_read_back_in_own_network(int instance, int saves) {
  // Has to happen before the server is spawned, because a child process inherits the network
  // namespace of its parent.
  if (const auto entered = testing::enter_own_network(); !entered.has_value()) {
    std::fprintf(stderr, "%s\n", entered.error().c_str());
    ::_exit(77);
  }
  // The inner block ends before _exit, which runs no destructors; on this path the server is
  // therefore stopped and reaped first.
  int failures = 0;
  {
    testing::TempHome home;
    write_file(home.path() / "ui" / "index.html", "page");
    DevServer server(home, 11116, home.path() / "ui");
    testing::KeepAliveClient client(11116);
    bool up = false;
    for (int i = 0; i < 1000 && !up; ++i) {
      up = client.get("/").has_value();
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!up) {
      std::fprintf(stderr, "instance %d did not come up: %s\n", instance,
                   server.standard_error().c_str());
      ::_exit(1);
    }
    for (int n = 0; n < saves; ++n) {
      // Both instances use the same tool names but different hosts, such as instance-0-7 and
      // instance-1-7 for tool-7. If they shared a store, one could read back the other's host.
      const json::Json tool = "tool-" + std::to_string(n);
      const std::string host = "instance-" + std::to_string(instance) + "-" + std::to_string(n);
      const json::Json save = {
          {"cmd", "set_interface_configuration"},
          {"args",
           {{"cryptographicInterface", "pcsc"},
            {"tool", tool},
            {"configuration",
             {{"isEnabled", true}, {"communicatorHostname", host}, {"selectedGroup", "0x01"}}}}}};
      const json::Json load = {{"cmd", "get_interface_configuration"},
                               {"args", {{"cryptographicInterface", "pcsc"}, {"tool", tool}}}};
      const auto saved = client.post("/invoke", json::dump(save));
      const auto loaded = client.post("/invoke", json::dump(load));
      const std::string expected = R"({"ok":{"isEnabled":true,"communicatorHostname":")" + host +
                                   R"(","selectedGroup":"0x01"}})";
      if (!saved || saved->body != R"({"ok":null})" || !loaded || loaded->body != expected) {
        // Every failure counts towards the exit status, but only the first five are printed.
        if (++failures <= 5) {
          std::fprintf(stderr, "instance %d, save %d: %s / %s\n", instance, n,
                       saved ? saved->body.c_str() : "no answer",
                       loaded ? loaded->body.c_str() : "no answer");
        }
      }
    }
  }
  ::_exit(failures == 0 ? 0 : 1);
}

// Nothing of a server is reachable through what network namespaces share (the same user, /tmp
// and XDG_RUNTIME_DIR): two instances on the same ports, each in a network of its own, each
// read back exactly their own saves.
TEST(DevServerIsolationTest, TwoInstancesInTwoNetworksEachServeOnlyTheirOwn) {
  constexpr int kSaves = 500;  // and as many reads: 1,000 requests each
  std::vector<pid_t> instances;
  for (int instance = 0; instance < 2; ++instance) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never returns from this call, so it cannot run on into the remaining tests as a
    // second copy of the test program.
    if (child == 0) save_and_read_back_in_own_network(instance, kSaves);
    instances.push_back(child);
  }
  std::vector<int> statuses;
  for (const pid_t child : instances) {
    // A child that does not finish in time is recorded as -1, which matches neither success nor
    // the skip status.
    statuses.push_back(testing::wait_for_exit(child, std::chrono::seconds(100)).value_or(-1));
  }
  // Comes before the comparison, because 77 from either child says only that the system gives no
  // namespace, not that isolation failed.
  if (statuses[0] == 77 || statuses[1] == 77) GTEST_SKIP() << "no network namespaces here";
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
}

TEST(DevServerPortTest, FailsWhenItsPortIsTaken) {
  testing::TempHome home;
  // The test holds the port itself and closes it only after the server has exited, so the server
  // cannot find it free.
  const int taken = testing::hold_port(0);
  ASSERT_GE(taken, 0);
  DevServer server(home, testing::port_of(taken), home.path());
  // Waiting for the exit also ensures that the error file is complete when it is read below.
  EXPECT_EQ(server.exit_status(), 101);
  ::close(taken);
  EXPECT_TRUE(
      server.standard_error().starts_with("Couldn't bind dev server to port: Os { code: 98"))
      << server.standard_error();
}

}  // namespace
}  // namespace tarnwell::dev_server
