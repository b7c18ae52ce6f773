/*
 * Walks the arguments once from left to right, filling an `Options` that starts from the defaults,
 * and stops at the first error. `read_port` vets the port's text, so `parse` stores only a number
 * it accepted. When an option is repeated, the last value stands.
 */
#include "dev_server/options.hpp"

#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "api/server.hpp"

namespace tarnwell::dev_server {
namespace {

// The back end binds the controller API's own port as well.
using api::kControllerPort;

std::expected<std::uint16_t, std::string> read_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `from_chars` stops at the first character that isn't a digit, so "80x" parses as 80 and only
  // the check of `end` refuses it; "-1" and numbers too large for `unsigned` come back as errors.
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::unexpected(fmt::format("--port wants a number from 1 to 65535, not '{}'", text));
  }
  if (value == kControllerPort) {
    return std::unexpected(fmt::format("port {} is the controller API's own", kControllerPort));
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::expected<Options, std::string> parse(std::span<const char* const> arguments,
                                          std::filesystem::path default_ui) {
  Options options;
  options.ui_directory = std::move(default_ui);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      // Reading goes on, so a bad argument after `--help` is still an error.
      options.help = true;
      continue;
    }
    if (argument != "--port" && argument != "--ui") {
      return std::unexpected(fmt::format("unknown argument '{}'", argument));
    }
    if (i + 1 == arguments.size())
      return std::unexpected(fmt::format("{} wants a value", argument));
    // Steps past the value so that the loop doesn't read it as an option; `--ui --help` names a
    // directory.
    const std::string_view value = arguments[++i];
    if (argument == "--ui") {
      options.ui_directory = value;
      continue;
    }
    auto port = read_port(value);
    if (!port.has_value()) return std::unexpected(port.error());
    options.port = *port;
  }
  return options;
}

std::string usage() {
  return fmt::format(
      "Usage: tarnwell-dev [--port N] [--ui DIR]\n"
      "Runs the back end without the desktop shell and serves the front end to a browser on\n"
      "http://127.0.0.1:N/ (default {}), with the page's commands on POST /invoke.\n",
      kDefaultPort);
}

}  // namespace tarnwell::dev_server
