/*
 * Answers two commands with a JSON summary of a certificate file, one given a path, the other a
 * hostname whose stored file it looks up. Both end in summary_of, which reads the file, has its
 * content summarized and turns either failure into a logged warning and a text for the user.
 */
#include "commands/certificate_check.hpp"

#include <fmt/format.h>

#include "base/certificate_file.hpp"
#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "communicator/certificate_summary.hpp"
#include "communicator/fetch_reason.hpp"

namespace tarnwell::commands {
namespace {

Answer summary_of(const std::filesystem::path& path) {
  auto pem = filesystem::read_certificate_file(path);
  if (!pem) {
    logger::warn(kCertificateCheckLogTarget, "{}", debug_form::debug(pem.error()));
    return std::unexpected("Could not read certificate file\n" +
                           filesystem::certificate_file_reason(pem.error()));
  }
  auto summary = communicator::summarize_certificates(*pem);
  if (!summary) {
    logger::warn(kCertificateCheckLogTarget, "Checking {}: {}", debug_form::debug(path.string()),
                 debug_form::debug(summary.error()));
    // A file with no certificate at all needs no second line.
    if (summary.error().kind() == communicator::FetchError::Kind::NoCertificate) {
      return std::unexpected(kNoCertificateError);
    }
    return std::unexpected(
        fmt::format("{}\n{}", kNoCertificateError, communicator::fetch_reason(summary.error())));
  }
  // Each inner list is a pair that starts with a string, which makes the library build an object
  // instead of an array.
  return json::Json{{"subject", summary->subject},
                    {"notAfter", summary->not_after},
                    {"expired", summary->expired},
                    {"count", summary->count}};
}

}  // namespace

Answer check_certificate_file(const std::string& certificate_path, const State&) {
  auto answer = summary_of(certificate_path);
  // Only a success is logged here, since summary_of has already logged a failure.
  if (answer) {
    logger::debug(kCertificateCheckLogTarget, "Command check_certificate_file for {} returning {}",
                  debug_form::debug(certificate_path), json::dump(*answer));
  }
  return answer;
}

Answer get_stored_certificate(const std::string& communicator_hostname, const State& state) {
  auto path = state.filesystem.get_certificate_filepath(communicator_hostname);
  if (!path) {
    logger::error(kCertificateCheckLogTarget, "{}", debug_form::debug(path.error()));
    return std::unexpected("Could not get certificate file");
  }
  // The result has two layers: an error when the path cannot be determined, and an empty optional
  // when nothing is stored, which counts as success.
  if (!path->has_value()) return json::Json(nullptr);
  // Both layers were checked above, so the double dereference is valid.
  return summary_of(**path);
}

}  // namespace tarnwell::commands
