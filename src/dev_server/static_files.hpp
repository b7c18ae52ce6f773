#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnwell::dev_server {

// The file under `root` that answers the (percent-decoded) `request_path`: `index.html` when the
// last segment has no extension (the page's own routes), else the file the path names. Nothing
// when that is not a regular file, or when the path could leave `root` (a ".." segment, a
// backslash or a NUL byte).
std::optional<std::filesystem::path> resolve(const std::filesystem::path& root,
                                             std::string_view request_path);

// The Content-Type of a front-end file by its extension; application/octet-stream for others.
std::string_view content_type(const std::filesystem::path& file);

}  // namespace tarnwell::dev_server
