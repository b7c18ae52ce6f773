#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "base/file.hpp"
#include "base/filesystem_error.hpp"

namespace tarnwell::filesystem {

// The most a certificate file may hold. Chains of a few certificates take a few kilobytes; the
// bound keeps a huge file chosen by mistake from filling memory or the disk.
inline constexpr std::size_t kCertificateFileLimit = 1 << 20;

// The file at `path`, open for reading, once it is known to be a regular file of at most
// `kCertificateFileLimit` bytes; nothing is read yet. Opened without blocking, so that a named
// pipe or a device put in place of a certificate is refused at once instead of stalling the
// caller: `NotARegularFile` for anything but a regular file (a folder, a pipe, a device),
// `IoError` with `EFBIG` for a larger file, else `IoError` with the system's error; each names
// `path`.
std::expected<File, FilesystemError> open_certificate_file(const std::filesystem::path& path);

// The whole content of the file at `path`, refused as `open_certificate_file` refuses it; a file
// that grows past the bound while it is read fails with `EFBIG` too.
std::expected<std::string, FilesystemError> read_certificate_file(
    const std::filesystem::path& path);

// Why a certificate file could not be used, as a sentence for a person that names the file:
// "/home/u/big.pem is larger than 1024 KiB.", "/dev/zero is a character device, not a regular
// file.", "/home/u/gone.pem: No such file or directory."
std::string certificate_file_reason(const FilesystemError& error);

}  // namespace tarnwell::filesystem
