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

// The command `store_communicator_certificate`: copies the file at `certificate_path`, whatever
// it holds, to the certificate path of `communicator_hostname`, with the source's permission
// bits, replacing what was stored before; answers JSON null. The replacement is atomic: a failed
// store leaves the earlier certificate intact and creates nothing, and a concurrent reader never
// sees half a file. Fails with "Could not store certificate file" when the path cannot be built
// or the copy fails (a missing source, a folder, an unreadable file, a read-only folder).
Answer store_communicator_certificate(const std::string& certificate_path,
                                      const std::string& communicator_hostname, const State& state);

}  // namespace tarnwell::commands
