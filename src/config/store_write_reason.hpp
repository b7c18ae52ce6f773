#pragma once

#include <filesystem>
#include <string>

namespace tarnwell::config {

// What a person reads when the store in `folder` could not be written, from the store's error
// text `status`: what is wrong ("the disk is full", "the file system is read-only", ...) with the
// folder named, and what to do. Falls back to the store's own text when the cause is unknown.
std::string store_write_reason(const std::string& status, const std::filesystem::path& folder);

}  // namespace tarnwell::config
