/*
 * Parses JSON under stricter rules than the library's plain parse and words JSON values for error
 * messages. The parser reports its events to a callback, which keeps the key names of the open
 * objects and compares the nesting with the limit. The message helpers build on each other:
 * invalid_type calls describe, which quotes strings through dump, so a string with broken UTF-8
 * still yields a message.
 */
#include "base/json.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace tarnwell::json {

namespace {

// Thrown by the parser's callback to stop at once.
struct TooDeep {};

}  // namespace

std::expected<Json, std::string> parse_strict(std::string_view text, std::size_t max_depth) {
  // A stack with one set per open object, so a key may recur at another level: `{"a":{"a":1}}`
  // passes, `{"a":1,"a":2}` does not.
  std::vector<std::set<std::string>> keys_per_object;
  // Only the first repeated key is kept and parsing goes on, so a later syntax error or too deep
  // nesting is reported in its place.
  std::string duplicate;
  // `depth` is the number of arrays and objects that enclose the event's value.
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        // The outermost value has depth 0: with a `max_depth` of 1, `{}` passes, while the inner
        // object of `{"a":{}}` is at depth 1 and throws.
        if (static_cast<std::size_t>(depth) >= max_depth) throw TooDeep{};
        keys_per_object.emplace_back();
        break;
      case Json::parse_event_t::array_start:
        if (static_cast<std::size_t>(depth) >= max_depth) throw TooDeep{};
        break;
      case Json::parse_event_t::object_end:
        if (!keys_per_object.empty()) keys_per_object.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys_per_object.empty() &&
            !keys_per_object.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    // Returning false would make the parser discard the value.
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback);
    if (!duplicate.empty()) return std::unexpected(fmt::format("duplicate field `{}`", duplicate));
    return value;
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const TooDeep&) {
    return std::unexpected(fmt::format("nested deeper than {} levels", max_depth));
  }
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    // The parser stores non-negative integers as unsigned, so values above the signed 64-bit range
    // keep their digits here.
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      return fmt::format("string {}", dump(value));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string dump(const Json& value) {
  // An indent of -1 keeps the text on one line. The error handler is named because the default one
  // throws on invalid UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarnwell::json
