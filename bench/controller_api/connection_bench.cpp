// New connections to the controller API: what the owner check at accept costs, and how fast a
// normal client is answered while slow clients hold many connections under a low open-file
// limit. Runs the real server in this process with HOME as the caller set it (a scratch folder).
// Prints one table.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/peer_owner.hpp"
#include "api/server.hpp"
#include "support/figures.hpp"
#include "support/loopback_port.hpp"
#include "support/stored_api.hpp"

namespace {

using namespace tarnwell;
using Clock = std::chrono::steady_clock;

constexpr int kLookups = 20000;
constexpr int kRequests = 5000;
constexpr int kSlowClients = 2000;
constexpr rlim_t kLowFileLimit = 1024;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "connection bench: %s\n", message.c_str());
  std::exit(1);
}

// Mean time of `run` over `count` calls, in microseconds.
double mean_micros(int count, const std::function<void()>& run) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) run();
  return bench::microseconds(Clock::now() - start) / count;
}

// One GET on a new connection, closed after the reply; its time in microseconds.
double one_request(std::uint16_t port) {
  static const std::string request =
      "GET /cryptoki/configuration HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const auto start = Clock::now();
  const int fd = testing::connect_to_port(port, std::chrono::seconds(30));
  if (fd < 0) fail("cannot connect");
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[4096];
  std::string reply;
  ssize_t got;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, got);
  ::close(fd);
  if (!reply.starts_with("HTTP/1.1 200")) fail("no answer: " + reply.substr(0, 40));
  return bench::microseconds(Clock::now() - start);
}

std::vector<double> requests(std::uint16_t port, int count) {
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) samples.push_back(one_request(port));
  return samples;
}

// A child with `count` connections to `port` that each send one byte of a request every 100 ms.
pid_t start_slow_clients(std::uint16_t port, int count) {
  int ready[2];
  if (::pipe(ready) != 0) fail("no pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
      sockets.push_back(testing::connect_to_port(port, std::chrono::seconds(1)));
    }
    ::write(ready[1], "x", 1);
    const std::string request = "GET /cryptoki/configuration HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (std::size_t i = 0;; i = (i + 1) % request.size()) {
      for (const int fd : sockets) ::send(fd, &request[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::usleep(100'000);
    }
  }
  char byte;
  if (child < 0 || ::read(ready[0], &byte, 1) != 1) fail("the slow clients did not start");
  ::close(ready[0]);
  ::close(ready[1]);
  return child;
}

}  // namespace

int main() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max < kLowFileLimit) fail("the hard open-file limit is below 1024");
  limit.rlim_cur = kLowFileLimit;  // the usual desktop soft limit
  ::setrlimit(RLIMIT_NOFILE, &limit);

  auto server = bench::serve_one_configuration();
  if (!server) fail(server.error());
  const std::uint16_t port = (*server)->port();

  // The owner lookups on a live connection of this process.
  const int listening = testing::hold_port(0);
  const int client = testing::connect_to_port(testing::port_of(listening), std::chrono::seconds(5));
  const int accepted = ::accept(listening, nullptr, nullptr);
  const auto ends = api::address_pair(accepted).value();
  const double sock_diag = mean_micros(kLookups, [&] { (void)api::peer_owner_by_sock_diag(ends); });
  const double proc =
      mean_micros(kLookups / 10, [&] { (void)api::peer_owner_by_proc_net_tcp(ends); });
  for (const int fd : {client, accepted, listening}) ::close(fd);

  requests(port, 500);  // warm-up
  const bench::Figures quiet = bench::figures(requests(port, kRequests));
  const pid_t slow = start_slow_clients(port, kSlowClients);
  const bench::Figures loaded = bench::figures(requests(port, kRequests));
  ::kill(slow, SIGKILL);
  ::waitpid(slow, nullptr, 0);

  std::printf(
      "Controller API, new connection per request (connect, GET, reply, close), %d each;\n"
      "soft open-file limit %llu, so at most %zu connections; times in microseconds.\n",
      kRequests, static_cast<unsigned long long>(kLowFileLimit), api::default_max_connections());
  std::printf("%-52s %9.1f\n", "owner lookup at accept, sock_diag (mean)", sock_diag);
  std::printf("%-52s %9.1f\n", "owner lookup, /proc/net/tcp fallback (mean)", proc);
  std::printf("%-52s %9s %9s %9s\n", "new-connection request", "p50", "p99", "max");
  std::printf("%-52s %9.1f %9.1f %9.1f\n", "  no other clients", quiet.median, quiet.p99,
              quiet.max);
  std::printf("%-52s %9.1f %9.1f %9.1f\n",
              ("  " + std::to_string(kSlowClients) + " slow clients trickling requests").c_str(),
              loaded.median, loaded.p99, loaded.max);
  return 0;
}
