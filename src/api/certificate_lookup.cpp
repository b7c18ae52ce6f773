#include "controller/endpoints/certificate_lookup/certificate_lookup.hpp"

#include "debug_form/debug_form.hpp"
#include "logger/logger.hpp"
#include "text/utf8/utf8.hpp"

namespace tarnwell::controller::endpoints::certificate_lookup {

std::expected<std::string, Reply> find_certificate_path(const filesystem::FileSystem& filesystem,
                                                        std::string_view hostname,
                                                        std::string_view log_target) {
  auto found = filesystem.get_certificate_filepath(hostname);
  if (!found) {
    logger::error(log_target, "Couldn't get certificate path: {}",
                  debug_form::debug(found.error()));
    return std::unexpected(reply::empty_reply(500));
  }
  if (!*found) return std::unexpected(reply::text_reply(404, "No certificate found"));

  // A relative HOME gives a relative path, which an adapter in another directory would misread.
  std::filesystem::path path = std::move(**found);
  if (path.is_relative()) {
    std::error_code ec;
    path = std::filesystem::absolute(path, ec);
    if (ec) {
      logger::error(log_target, "Couldn't get certificate path: {}",
                    debug_form::debug(filesystem::FilesystemError(ec)));
      return std::unexpected(reply::empty_reply(500));
    }
  }
  std::string text = path.string();
  if (!text::utf8::is_valid(text)) {
    logger::error(log_target, "Certificate path is not valid UTF-8: {}", debug_form::debug(text));
    return std::unexpected(reply::empty_reply(500));
  }
  return text;
}

}  // namespace tarnwell::controller::endpoints::certificate_lookup
