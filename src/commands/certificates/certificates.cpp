/*
 * Answers two requests about a communicator's certificate file: whether one is stored for a host
 * name, and storing a copy of a chosen file under that name. Both get the path from the state's
 * filesystem, so the mapping from host name to file is not decided here. The cause of a failure
 * goes to the error log in its debug form, while the caller gets only a fixed text.
 */
#include "commands/certificates/certificates.hpp"

#include "commands/certificates/replace_file.hpp"
#include "debug_form/debug_form.hpp"
#include "filesystem/filesystem_error/filesystem_error.hpp"
#include "logger/logger.hpp"

namespace tarnwell::commands::certificates {

gateway::Answer is_certificate_present(const std::string& communicator_hostname,
                                       const state::State& state) {
  auto path = state.filesystem.get_certificate_filepath(communicator_hostname);
  // The result has two layers: an error when the lookup itself failed, otherwise an optional that
  // is empty when there is no file. Only the first is a failure; a missing certificate is the
  // successful answer false.
  if (!path) {
    logger::error(kLogTarget, "{}", debug_form::debug(path.error()));
    return std::unexpected("Could not get certificate file");
  }
  const bool present = path->has_value();
  logger::debug(kLogTarget, "Command is_certificate_present for hostname {} returning {}",
                debug_form::debug(communicator_hostname), present);
  return present;
}

gateway::Answer store_communicator_certificate(const std::string& certificate_path,
                                               const std::string& communicator_hostname,
                                               const state::State& state) {
  logger::debug(
      kLogTarget,
      "Command set_communicator_certificate_path for hostname {} and crtificate path '{}'",
      debug_form::debug(communicator_hostname), debug_form::debug(certificate_path));
  auto destination = state.filesystem.construct_certificate_filepath(communicator_hostname);
  if (!destination) {
    logger::error(kLogTarget, "{}", debug_form::debug(destination.error()));
    return std::unexpected("Could not store certificate file");
  }
  // A NUL byte would silently shorten the path the system sees.
  const bool has_nul = certificate_path.find('\0') != std::string::npos ||
                       communicator_hostname.find('\0') != std::string::npos;
  // Only the chosen branch of the conditional runs, so a NUL in either string means
  // `replace_with_copy` is not called. The invalid_argument made here then takes the same log and
  // answer path as a real copy error.
  const std::expected<void, std::error_code> copied =
      has_nul ? std::expected<void, std::error_code>(
                    std::unexpect, std::make_error_code(std::errc::invalid_argument))
              : replace_with_copy(certificate_path, *destination);
  if (!copied) {
    logger::error(kLogTarget, "{}", debug_form::debug(filesystem::FilesystemError(copied.error())));
    return std::unexpected("Could not store certificate file");
  }
  return json::Json(nullptr);
}

}  // namespace tarnwell::commands::certificates
