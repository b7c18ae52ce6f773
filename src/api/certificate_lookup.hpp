#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "api/reply.hpp"
#include "base/filesystem.hpp"

namespace tarnwell::api {

// The stored certificate file of `hostname` (always directly in the certificate folder), as
// absolute UTF-8 text. Otherwise the reply to give instead: 404 "No certificate found" when no
// file is there; 500 with an error line under `log_target` when the folder cannot be found
// ("Couldn't get certificate path: ...") or the path cannot be written as UTF-8 text.
std::expected<std::string, Reply> find_certificate_path(const filesystem::FileSystem& filesystem,
                                                        std::string_view hostname,
                                                        std::string_view log_target);

}  // namespace tarnwell::api
