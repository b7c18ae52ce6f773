#include "api/certificate_lookup.hpp"

#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "base/utf8.hpp"

namespace tarnwell::api {

std::expected<std::string, Reply> find_certificate_path(const filesystem::FileSystem& filesystem,
                                                        std::string_view hostname,
                                                        std::string_view log_target) {
  auto found = filesystem.get_certificate_filepath(hostname);
  if (!found) {
    logger::error(log_target, "Couldn't get certificate path: {}",
                  debug_form::debug(found.error()));
    return std::unexpected(empty_reply(500));
  }
  if (!*found) return std::unexpected(text_reply(404, "No certificate found"));

  // The home directory is absolute and UTF-8 (else no path is built), but a host name may not be.
  std::string text = (*found)->string();
  if (!text::is_valid_utf8(text)) {
    logger::error(log_target, "Certificate path is not valid UTF-8: {}", debug_form::debug(text));
    return std::unexpected(empty_reply(500));
  }
  return text;
}

}  // namespace tarnwell::api
