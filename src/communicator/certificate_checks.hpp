#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/check_outcome.hpp"
#include "base/filesystem.hpp"

namespace tarnwell::communicator {

// The step that stores a host's certificate.
inline constexpr const char* kChooseCertificateFix =
    "Choose the host's certificate file on an interface page";

// A certificate this close to its end is a warning.
inline constexpr std::chrono::days kExpiryWarning{30};

// The outcome for the certificate stored for `host`, from the stored PEM text (nothing when no
// file is stored): failed when none is stored, when the text holds no certificate OpenSSL can
// parse by the rules a group fetch trusts it by, or when it expired before `now`; a warning when it
// expires within `kExpiryWarning`; else ok. The detail names the first certificate's subject and
// its expiry date.
check::Outcome check_certificate(std::string_view host, const std::optional<std::string>& pem,
                                 std::chrono::system_clock::time_point now);

// The certificate file stored for `host`: nothing when none is stored, empty when it cannot be
// read, is not a regular file or holds more than `filesystem::kCertificateFileLimit` bytes.
std::optional<std::string> read_stored_certificate(const filesystem::FileSystem& fs,
                                                   std::string_view host);

// `check_certificate` on the file stored for `host` under `fs`'s certificate folder.
check::Outcome check_stored_certificate(const filesystem::FileSystem& fs, std::string_view host,
                                        std::chrono::system_clock::time_point now);

}  // namespace tarnwell::communicator
