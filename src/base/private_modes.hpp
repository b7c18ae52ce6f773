#pragma once

#include <filesystem>
#include <vector>

#include "base/filesystem_error.hpp"

namespace tarnwell::filesystem {

// What `narrow_modes` changed, and what it could not change.
struct NarrowedModes {
  // Every entry that had a permission for the group or others, in the order met.
  std::vector<std::filesystem::path> narrowed;
  std::vector<FilesystemError> failures;
};

// Takes every permission of the group and of others (and the set-id and sticky bits) away from
// `folder` and from everything below it, so that folders are at most 0700 and files 0600 (0700
// when executable). Symbolic links are neither followed nor changed. An entry that cannot be read
// or changed (another user's file) is reported in `failures` and the walk goes on. A missing
// `folder` changes nothing.
NarrowedModes narrow_modes(const std::filesystem::path& folder);

}  // namespace tarnwell::filesystem
