#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace tarnwell::commands {

// Makes `destination` a byte-for-byte copy of the regular file `source`, with the source's
// permission bits (rwx for owner, group and others; no set-id or sticky bits).
//
// The copy is written to a new temporary file in the folder of `destination`, named `.tmp-` and
// six random characters (so any name the folder can hold works), synced, and renamed over it, so
// a reader sees either the earlier file or the whole new one, and a failed or interrupted copy
// leaves the earlier file as it was; the temporary file is removed on failure. A `destination`
// too long for its folder fails with ENAMETOOLONG, one that is a symbolic link is replaced, not
// written through. A `source` that is missing, a directory (EISDIR) or not a regular file
// (EINVAL), or a path holding a NUL byte (EINVAL), fails before anything is created. The source
// is only read.
std::expected<void, std::error_code> replace_with_copy(const std::filesystem::path& source,
                                                       const std::filesystem::path& destination);

}  // namespace tarnwell::commands
