/*
 * Cuts a request target at the first "?" and its path at the second "/", then picks the route by
 * the exact text after that.
 */
#include "api/router.hpp"

#include "base/percent.hpp"

namespace tarnwell::api {

Route route(std::string_view target) {
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

  if (!path.starts_with('/')) return NoRoute{};
  const std::size_t slash = path.find('/', 1);
  // "//configuration" has its second slash at 1, an empty segment.
  if (slash == std::string_view::npos || slash == 1) return NoRoute{};
  const std::string_view segment = path.substr(1, slash - 1);
  const std::string_view name = path.substr(slash + 1);

  // Path segments decode '+' as itself; only the query uses it for a blank.
  if (name == "configuration") {
    // Decoding comes after the split, so "/a%2Fb/configuration" keeps its slash inside the segment
    // and yields "a/b".
    return GetConfiguration{text::percent_decode_lossy(segment, false), query};
  }
  if (name == "certificate_path") {
    return GetCommunicatorCertificatePath{text::percent_decode_lossy(segment, false)};
  }
  return NoRoute{};
}

}  // namespace tarnwell::api
