#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace tarnwell::filesystem {

// The most a certificate file may hold. Chains of a few certificates take a few kilobytes; the
// bound keeps a device file or a huge file chosen by mistake from filling memory.
inline constexpr std::size_t kCertificateFileLimit = 1 << 20;

// The whole content of the file at `path`. Opened without blocking so that a named pipe put in
// place of a certificate reads as empty instead of stalling the caller. Fails with the system's
// error, or with `EFBIG` when the file holds more than `kCertificateFileLimit` bytes.
std::expected<std::string, std::error_code> read_certificate_file(
    const std::filesystem::path& path);

}  // namespace tarnwell::filesystem
