#pragma once

#include <string>

#include "commands/answer.hpp"
#include "commands/state.hpp"

namespace tarnwell::commands {

// Log target of both commands.
inline constexpr const char* kCertificatesLogTarget = "tarnwell::commands::certificates";

// The command `is_certificate_present`: JSON true when something (a file, a folder) stands at the
// certificate path of `communicator_hostname`, false when nothing does. Fails with
// "Could not get certificate file" when the path cannot be built (no home directory).
Answer is_certificate_present(const std::string& communicator_hostname, const State& state);

// First line of every error of `store_communicator_certificate`.
inline constexpr const char* kStoreCertificateFailed = "Could not store certificate file";

// The command `store_communicator_certificate`: copies the file at `certificate_path`, whatever
// certificate it holds, to the certificate path of `communicator_hostname`, readable by this user
// alone (0600), replacing what was stored before; answers JSON null once the copy is on the disk.
// The replacement is atomic: a failed store leaves the earlier certificate intact and creates
// nothing, and a concurrent reader never sees half a file. Fails with
// `kStoreCertificateFailed` when the path cannot be built (no home directory), and with it, a
// line feed and the reason naming the file (`filesystem::certificate_file_reason`) when the
// source is missing or unreadable, is not a regular file or is larger than
// `filesystem::kCertificateFileLimit` (refused before anything is copied), or the copy fails.
Answer store_communicator_certificate(const std::string& certificate_path,
                                      const std::string& communicator_hostname, const State& state);

}  // namespace tarnwell::commands
