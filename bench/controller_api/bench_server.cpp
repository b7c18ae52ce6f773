// The controller API for the benchmark: the real server code on a free port, with a stored "Any"
// cryptoki configuration and its certificate in $HOME (which the caller points at a scratch
// folder). Logs like the product (Info unless TARNWELL_LOG says otherwise). Writes the reply to
// GET `target` (argument 2), as fetched over the wire, to the file named by argument 1 for the
// baseline to serve; prints "port=N" and "spare_port=M" (a port that was free a moment ago, for
// the baseline) and serves until killed.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "api/server.hpp"
#include "base/logger.hpp"
#include "support/keep_alive_client.hpp"
#include "support/loopback_port.hpp"
#include "support/stored_api.hpp"

namespace {

using namespace tarnwell;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "bench server: %s\n", message.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: bench_server REPLY_FILE TARGET");
  const filesystem::FileSystem fs;
  if (!fs.ensure_controller_directory_structure_exists()) fail("no controller directory");
  const char* spec = std::getenv(logger::kFilterVariable);
  auto filter = logger::Filter::parse(spec ? spec : "");
  filter.set_default(logger::LevelFilter::Info);
  auto log_file = fs.get_log_file();
  if (!log_file) fail("no log file");
  logger::install(std::move(filter), std::move(*log_file));

  auto server = bench::serve_one_configuration();
  if (!server) fail(server.error());
  testing::KeepAliveClient client((*server)->port());
  const auto reply = client.get(argv[2]);
  if (!reply || reply->status != 200 || reply->header("Content-Type") != "application/json") {
    fail("the configuration request was not answered with JSON");
  }
  std::ofstream(argv[1], std::ios::binary) << reply->body;

  std::printf("port=%u\nspare_port=%u\n", (*server)->port(), testing::free_port());
  std::fflush(stdout);
  for (;;) ::pause();
}
