/*
 * Turns the JSON text of a posted dialog request into a checked FileDialogRequest, and an
 * extension into a glob for the dialog's filter. The parser returns at the first thing it refuses,
 * so a request that comes back has passed all its checks. Because extensions are held to letters
 * and digits there, extension_pattern can copy them into a glob without escaping.
 */
#include "shell/file_dialog_request.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/json.hpp"

namespace tarnwell::shell {
namespace {

// An object holding a list of strings is all a request needs; anything deeper is refused as it is
// read, before it is built.
constexpr std::size_t kMaxRequestDepth = 2;

std::unexpected<std::string> malformed(std::string_view reason) {
  return std::unexpected(fmt::format("Malformed file dialog request: {}", reason));
}

// The empty test is needed because all_of is true for an empty range. "tar.gz" is refused for its
// dot. The cast keeps a negative char out of isalnum, whose behaviour is undefined for it.
bool is_plain_extension(const std::string& extension) {
  return !extension.empty() && std::all_of(extension.begin(), extension.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

std::expected<FileDialogRequest, std::string> parse_file_dialog_request(std::string_view text) {
  auto message = json::parse_strict(text, kMaxRequestDepth);
  if (!message.has_value()) return malformed(message.error());
  if (!message->is_object()) return malformed(json::invalid_type(*message, "an object"));

  FileDialogRequest request{"Open", "", {}};
  // An absent title keeps "Open", but one that is present and not a string, null included, is
  // refused.
  if (auto title = message->find("title"); title != message->end()) {
    if (!title->is_string()) {
      return malformed(fmt::format("title: {}", json::invalid_type(*title, "a string")));
    }
    request.title = title->get<std::string>();
  }
  const auto filter_name = message->find("filterName");
  if (filter_name == message->end()) return malformed("missing key filterName");
  if (!filter_name->is_string()) {
    return malformed(fmt::format("filterName: {}", json::invalid_type(*filter_name, "a string")));
  }
  request.filter_name = filter_name->get<std::string>();

  const auto extensions = message->find("extensions");
  if (extensions == message->end()) return malformed("missing key extensions");
  if (!extensions->is_array() || extensions->empty()) {
    return malformed(
        fmt::format("extensions: {}", json::invalid_type(*extensions, "a non-empty list")));
  }
  for (const auto& extension : *extensions) {
    if (!extension.is_string() || !is_plain_extension(extension.get<std::string>())) {
      return malformed(
          fmt::format("extensions: {}", json::invalid_type(extension, "letters and digits")));
    }
    request.extensions.push_back(extension.get<std::string>());
  }

  for (const char* unsupported : {"multiple", "directory"}) {
    const auto flag = message->find(unsupported);
    if (flag == message->end()) continue;
    // The type is tested first, so get<bool> is reached only for a boolean. Absent and false pass;
    // true, 0 and null are refused.
    if (!flag->is_boolean() || flag->get<bool>()) {
      return malformed(fmt::format("{}: {}", unsupported, json::invalid_type(*flag, "false")));
    }
  }
  return request;
}

// Only letters get a bracket pair, so "p12" gives "*.[pP]12".
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) != 0) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace tarnwell::shell
