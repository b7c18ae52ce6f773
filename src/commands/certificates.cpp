#include "commands/certificates/certificates.hpp"

#include "commands/certificates/replace_file.hpp"
#include "debug_form/debug_form.hpp"
#include "filesystem/filesystem_error/filesystem_error.hpp"
#include "logger/logger.hpp"

namespace tarnwell::commands::certificates {

gateway::Answer is_certificate_present(const std::string& communicator_hostname,
                                       const state::State& state) {
  auto path = state.filesystem.get_certificate_filepath(communicator_hostname);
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
  const auto copied = replace_with_copy(certificate_path, *destination);
  if (!copied) {
    logger::error(kLogTarget, "{}", debug_form::debug(filesystem::FilesystemError(copied.error())));
    return std::unexpected("Could not store certificate file");
  }
  return json::Json(nullptr);
}

}  // namespace tarnwell::commands::certificates
