/*
 * Reads the configuration endpoint's query string in one pass over its pairs, and gives the result
 * a debug form.
 */
#include "api/interface_query.hpp"

#include "base/percent.hpp"

namespace tarnwell::api {

std::expected<InterfaceQuery, std::string> parse(std::string_view query) {
  InterfaceQuery result;
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;

    const std::size_t equals = pair.find('=');
    // The key is decoded before it is compared, so "t%6Fol=x" sets the tool too.
    if (text::percent_decode_lossy(pair.substr(0, equals), true) != "tool") continue;
    // An empty tool is set as well, so "tool=&tool=x" is a duplicate.
    if (result.tool) return std::unexpected(std::string("duplicate field `tool`"));
    result.tool = equals == std::string_view::npos
                      ? std::string()
                      : text::percent_decode_lossy(pair.substr(equals + 1), true);
  }
  return result;
}

void debug_fmt(debug_form::Formatter& f, const InterfaceQuery& value) {
  debug_form::RecordBuilder(f, "InterfaceQuery").field("tool", value.tool).finish();
}

}  // namespace tarnwell::api
