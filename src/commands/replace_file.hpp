#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>

#include "base/file.hpp"
#include "base/filesystem_error.hpp"

namespace tarnwell::commands {

// Makes `destination` a byte-for-byte copy of what is left to read in `source`, a regular file
// open for reading from `source_path`, private to this user (0600).
//
// The copy is written to a new temporary file in the folder of `destination`, named `.tmp-` and
// six random characters (so any name the folder can hold works), flushed to the disk, renamed
// over `destination`, and the folder flushed too, so that once this returns the new file survives
// a crash, a reader sees either the earlier file or the whole new one, and a failed or
// interrupted copy leaves the earlier file as it was; the temporary file is removed on failure.
// More than `limit` bytes fail with `EFBIG` for `source_path` (a file that grew after it was
// checked). A `destination` too long for its folder fails with ENAMETOOLONG; one that is a
// symbolic link is replaced, not written through. Every error names the path it concerns.
std::expected<void, filesystem::FilesystemError> replace_with_copy(
    const filesystem::File& source, const std::filesystem::path& source_path, std::size_t limit,
    const std::filesystem::path& destination);

}  // namespace tarnwell::commands
