/*
 * Cuts the parameters off at the first `;`, trims spaces and tabs and compares what is left, so
 * `Application/JSON ; charset=utf-8` passes and an empty value doesn't.
 */
#include "dev_server/request_guard.hpp"

#include "base/ascii.hpp"

namespace tarnwell::dev_server {

bool is_json(std::string_view content_type) {
  std::string_view media_type = content_type.substr(0, content_type.find(';'));
  while (!media_type.empty() && (media_type.back() == ' ' || media_type.back() == '\t')) {
    media_type.remove_suffix(1);
  }
  while (!media_type.empty() && (media_type.front() == ' ' || media_type.front() == '\t')) {
    media_type.remove_prefix(1);
  }
  return text::ascii_equals_ignoring_case(media_type, "application/json");
}

}  // namespace tarnwell::dev_server
