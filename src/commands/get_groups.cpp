/*
 * Turns a host name into a JSON list of groups in a fixed sequence: find the certificate path,
 * read the file, build the URI, then start a fetch whose callback builds the answer. Each step
 * before the fetch can end the call early by handing its error to `done` and returning. Once the
 * fetch starts, `done` belongs to the callback, so a single exit answers on every path.
 */
#include "commands/get_groups.hpp"

#include "base/certificate_file.hpp"
#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "communicator/authentication_groups.hpp"
#include "communicator/fetch_reason.hpp"
#include "communicator/uri.hpp"

namespace tarnwell::commands {

void get_groups(std::string communicator_hostname, std::optional<std::string> certificate_path,
                const State& state, Responder done) {
  get_groups_within(communicator::kFetchDeadline, std::move(communicator_hostname),
                    std::move(certificate_path), state, std::move(done));
}

void get_groups_within(std::chrono::milliseconds deadline, std::string communicator_hostname,
                       std::optional<std::string> certificate_path, const State& state,
                       Responder done) {
  auto path = state.filesystem.get_certificate_filepath(communicator_hostname);
  // A chosen file stands in for the stored one.
  if (certificate_path) path = std::optional<std::filesystem::path>(*certificate_path);
  // An error is left here only when no file was chosen: the assignment above replaces a failed
  // lookup just as it replaces an empty one.
  if (!path) {
    logger::error(kGetGroupsLogTarget, "command get group: get_certificate_path: {}",
                  debug_form::debug(path.error()));
    return done(std::unexpected("Couldn't get groups: coudln't get certificate file path"));
  }
  if (!path->has_value()) {
    return done(std::unexpected("Couldn't get groups: certificate not present"));
  }

  // The first star opens the expected, the second the optional; both are valid only because of the
  // two checks above.
  auto pem = filesystem::read_certificate_file(**path);
  if (!pem) {
    logger::error(kGetGroupsLogTarget, "Cert reading error: {}", debug_form::debug(pem.error()));
    return done(std::unexpected("Could not read certificate file\n" +
                                filesystem::certificate_file_reason(pem.error())));
  }

  // The host name is parsed as part of the whole URI, so a malformed one is reported only after
  // the certificate has been read.
  auto uri = communicator::Uri::parse("https://" + communicator_hostname + ":" + QUORVEX_GRPC_PORT);
  if (!uri) {
    logger::error(kGetGroupsLogTarget, "Couldn't get groups: {}", debug_form::debug(uri.error()));
    return done(std::unexpected("Couldn't get groups: invalid hostname"));
  }

  // The TLS server name is the host name as given; the original goes on into the log line.
  std::string server_name = communicator_hostname;
  // The order in which arguments are evaluated is not fixed. Copying the host name inside this
  // call could therefore read it after the lambda's capture has moved it away, which is why
  // `server_name` is made beforehand.
  get_authentication_groups(
      *uri, std::move(server_name), std::move(*pem),
      [hostname = std::move(communicator_hostname),
       done = std::move(done)](communicator::FetchResult result) {
        if (!result) {
          logger::error(kGetGroupsLogTarget, "Couldn't get groups: {}",
                        debug_form::debug(result.error()));
          return done(std::unexpected(std::string(kGetGroupsFailed) + "\n" +
                                      communicator::fetch_reason(result.error())));
        }
        logger::debug(kGetGroupsLogTarget, "Command get_groups for hostname {} returning {}",
                      debug_form::debug(hostname), debug_form::debug(*result));
        // Starting from an explicit array makes a communicator without groups answer [] and not
        // null.
        json::Json groups = json::Json::array();
        for (const auto& group : *result) groups.push_back(communicator::to_json(group));
        done(std::move(groups));
      },
      deadline);
}

}  // namespace tarnwell::commands
