/*
 * Judges a request's framing by how many Transfer-Encoding fields it has and, for a single one, by
 * its value.
 */
#include "api/request_framing.hpp"

#include <string_view>

#include "base/ascii.hpp"

namespace tarnwell::api {
namespace {

namespace http = boost::beast::http;

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool has_valid_framing(const http::request_header<>& request) {
  switch (request.count(http::field::transfer_encoding)) {
    case 0:
      return true;
    case 1: {
      // The whole value is compared, so " Chunked " passes but "gzip, chunked" does not.
      const auto value = request[http::field::transfer_encoding];
      return request.version() >= 11 &&
             text::ascii_equals_ignoring_case(trimmed(std::string_view(value.data(), value.size())),
                                              "chunked");
    }
    // Repeated fields are refused even when each of them says "chunked".
    default:
      return false;
  }
}

}  // namespace tarnwell::api
