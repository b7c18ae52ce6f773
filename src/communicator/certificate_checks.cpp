/*
 * Turns a host's stored certificate file into one outcome for the set-up checks. The text is read
 * from the certificate folder, summarised by the same parser that group fetches rely on, and its
 * first certificate's expiry is compared with a time the caller passes in. Reading and judging are
 * separate functions, so the judgement itself touches neither the disk nor the clock.
 */
#include "communicator/certificate_checks.hpp"

#include <ctime>

#include <fmt/format.h>

#include "base/certificate_file.hpp"
#include "communicator/certificate_summary.hpp"

namespace tarnwell::communicator {
namespace {

using check::Outcome;
using check::Status;

// Gives the UTC calendar day. `tm` counts years from 1900 and months from 0, so a year of 127 and
// a month of 0 come out as 2027-01.
std::string date(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("{:04}-{:02}-{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

}  // namespace

// The tests go from worst to mildest and the first match returns, so the order matters: the
// warning test would also match a certificate that has already expired.
Outcome check_certificate(std::string_view host, const std::optional<std::string>& pem,
                          std::chrono::system_clock::time_point now) {
  const std::string name = fmt::format("certificate of {}", host);
  if (!pem) return Outcome{name, Status::Failed, "none stored", kChooseCertificateFix, {}};
  auto certificate = summarize_certificates(*pem);
  if (!certificate) {
    // A damaged block ends here as well as a text with no block at all; the parser's own reason is
    // not passed on.
    return Outcome{
        name, Status::Failed, "the stored file holds no certificate", kChooseCertificateFix, {}};
  }
  const std::string subject = certificate->subject.empty() ? "(no subject)" : certificate->subject;
  if (certificate->expires_at < now) {
    return Outcome{name,
                   Status::Failed,
                   fmt::format("{}, expired {}", subject, date(certificate->expires_at)),
                   "Get a new certificate for the host and choose it",
                   {}};
  }
  // With `now` on 1 March, an end on 20 March is 19 days off and warns, while one on 15 April is
  // 45 days off and passes. The comparison is strict, so exactly 30 days left is still ok.
  if (certificate->expires_at < now + kExpiryWarning) {
    return Outcome{name,
                   Status::Warning,
                   fmt::format("{}, expires {}", subject, date(certificate->expires_at)),
                   "Get a new certificate for the host before then",
                   {}};
  }
  return Outcome{name,
                 Status::Ok,
                 fmt::format("{}, valid until {}", subject, date(certificate->expires_at)),
                 "",
                 {}};
}

std::optional<std::string> read_stored_certificate(const filesystem::FileSystem& fs,
                                                   std::string_view host) {
  auto path = fs.get_certificate_filepath(host);
  // A lookup that gives no result and one whose result holds no path both count as nothing stored.
  if (!path || !path->has_value()) return std::nullopt;
  // A file that cannot be read, is no regular file or is too large for one reads as empty.
  return filesystem::read_certificate_file(**path).value_or("");
}

Outcome check_stored_certificate(const filesystem::FileSystem& fs, std::string_view host,
                                 std::chrono::system_clock::time_point now) {
  return check_certificate(host, read_stored_certificate(fs, host), now);
}

}  // namespace tarnwell::communicator
