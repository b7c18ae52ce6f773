#include "commands/get_groups.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "base/debug_form.hpp"
#include "base/file.hpp"
#include "base/logger.hpp"
#include "communicator/authentication_groups.hpp"
#include "communicator/uri.hpp"

namespace tarnwell::commands {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// The whole content of `path`. Opened without blocking so that a named pipe put in place of the
// certificate reads as empty instead of stalling the command.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  filesystem::File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.is_open()) return std::unexpected(last_error());
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace

void get_groups(std::string communicator_hostname, const State& state, Responder done) {
  get_groups_within(communicator::kFetchDeadline, std::move(communicator_hostname), state,
                    std::move(done));
}

void get_groups_within(std::chrono::milliseconds deadline, std::string communicator_hostname,
                       const State& state, Responder done) {
  auto path = state.filesystem.get_certificate_filepath(communicator_hostname);
  if (!path) {
    logger::error(kGetGroupsLogTarget, "command get group: get_certificate_path: {}",
                  debug_form::debug(path.error()));
    return done(std::unexpected("Couldn't get groups: coudln't get certificate file path"));
  }
  if (!path->has_value()) {
    return done(std::unexpected("Couldn't get groups: certificate not present"));
  }

  auto pem = read_whole_file(**path);
  if (!pem) {
    logger::error(kGetGroupsLogTarget, "Cert reading error: {}", debug_form::debug(pem.error()));
    return done(std::unexpected("Could not read certificate file"));
  }

  auto uri = communicator::Uri::parse("https://" + communicator_hostname + ":" + QUORVEX_GRPC_PORT);
  if (!uri) {
    logger::error(kGetGroupsLogTarget, "Couldn't get groups: {}", debug_form::debug(uri.error()));
    return done(std::unexpected("Couldn't get groups: invalid hostname"));
  }

  // The TLS server name is the host name as given; the original goes on into the log line.
  std::string server_name = communicator_hostname;
  get_authentication_groups(
      *uri, std::move(server_name), std::move(*pem),
      [hostname = std::move(communicator_hostname),
       done = std::move(done)](communicator::FetchResult result) {
        if (!result) {
          logger::error(kGetGroupsLogTarget, "Couldn't get groups: {}",
                        debug_form::debug(result.error()));
          return done(std::unexpected("Could not get groups"));
        }
        logger::debug(kGetGroupsLogTarget, "Command get_groups for hostname {} returning {}",
                      debug_form::debug(hostname), debug_form::debug(*result));
        json::Json groups = json::Json::array();
        for (const auto& group : *result) groups.push_back(communicator::to_json(group));
        done(std::move(groups));
      },
      deadline);
}

}  // namespace tarnwell::commands
