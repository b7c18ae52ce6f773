#pragma once

#include <string>

#include "commands/answer.hpp"
#include "commands/state.hpp"

namespace tarnwell::commands {

// Log target of both commands.
inline constexpr const char* kCertificateCheckLogTarget = "tarnwell::commands::certificate_check";

// First line of the error for a file that a group fetch could not trust anything by.
inline constexpr const char* kNoCertificateError = "This file holds no certificate";

// The command `check_certificate_file`: reads the file at `certificate_path` (a file the user
// chose, not yet stored) and answers its summary as JSON: `{"subject", "notAfter", "expired",
// "count"}` for its first certificate ("notAfter" in ISO 8601 UTC). Stores nothing.
//
// Errors, each a first line and, after a line feed, the cause for a person: "Could not read
// certificate file" (missing, unreadable, not a regular file, larger than
// `filesystem::kCertificateFileLimit`; the cause names the file) and `kNoCertificateError` (no PEM
// certificate; a damaged one has the cause too). Logged at warning level.
Answer check_certificate_file(const std::string& certificate_path, const State& state);

// The command `get_stored_certificate`: the summary, as `check_certificate_file` gives it, of the
// certificate stored for `communicator_hostname`; JSON null when nothing is stored. Fails as
// `check_certificate_file` does, and with "Could not get certificate file" when the path cannot
// be built (no home directory).
Answer get_stored_certificate(const std::string& communicator_hostname, const State& state);

}  // namespace tarnwell::commands
