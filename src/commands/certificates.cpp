/*
 * Tells whether a certificate is stored for a hostname and stores one by copying a file the user
 * names. Both commands get the path for the hostname from the state's filesystem. Storing runs in
 * a fixed order: build the destination, open and check the source, then replace the destination,
 * and the first step that fails ends the command.
 */
#include "commands/certificates.hpp"

#include "base/certificate_file.hpp"
#include "base/debug_form.hpp"
#include "base/filesystem_error.hpp"
#include "base/logger.hpp"
#include "commands/replace_file.hpp"

namespace tarnwell::commands {

Answer is_certificate_present(const std::string& communicator_hostname, const State& state) {
  auto path = state.filesystem.get_certificate_filepath(communicator_hostname);
  if (!path) {
    logger::error(kCertificatesLogTarget, "{}", debug_form::debug(path.error()));
    return std::unexpected("Could not get certificate file");
  }
  // An empty optional means that nothing is stored; it is an ordinary answer, unlike the error
  // handled above.
  const bool present = path->has_value();
  logger::debug(kCertificatesLogTarget,
                "Command is_certificate_present for hostname {} returning {}",
                debug_form::debug(communicator_hostname), present);
  return present;
}

Answer store_communicator_certificate(const std::string& certificate_path,
                                      const std::string& communicator_hostname,
                                      const State& state) {
  logger::debug(
      kCertificatesLogTarget,
      "Command set_communicator_certificate_path for hostname {} and crtificate path '{}'",
      debug_form::debug(communicator_hostname), debug_form::debug(certificate_path));
  auto destination = state.filesystem.construct_certificate_filepath(communicator_hostname);
  if (!destination) {
    logger::error(kCertificatesLogTarget, "{}", debug_form::debug(destination.error()));
    return std::unexpected(kStoreCertificateFailed);
  }
  // Shared by opening and copying, so both failures look alike to the caller: the detailed form
  // goes to the log, the fixed first line and a readable reason into the answer.
  const auto failed = [](const filesystem::FilesystemError& error) -> Answer {
    logger::error(kCertificatesLogTarget, "{}", debug_form::debug(error));
    return std::unexpected(std::string(kStoreCertificateFailed) + "\n" +
                           filesystem::certificate_file_reason(error));
  };
  // Refused before a byte is copied: a device or a huge file would fill the disk.
  auto source = filesystem::open_certificate_file(certificate_path);
  if (!source) return failed(source.error());
  // The copy reads from the source opened above and is given the size limit as well, since a file
  // can still grow after it was opened.
  const auto copied =
      replace_with_copy(*source, certificate_path, filesystem::kCertificateFileLimit, *destination);
  if (!copied) return failed(copied.error());
  return json::Json(nullptr);
}

}  // namespace tarnwell::commands
