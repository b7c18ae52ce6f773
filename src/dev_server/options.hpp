#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tarnwell::dev_server {

inline constexpr std::uint16_t kDefaultPort = 11116;

// The dev server's command line.
struct Options {
  std::uint16_t port = kDefaultPort;
  // Where the built front end lies.
  std::filesystem::path ui_directory;
  bool help = false;
};

// Reads `--port N` (1 to 65535, not the controller API's 11115), `--ui DIR` and `--help`;
// `default_ui` stands when `--ui` is not given. Anything else is an error naming the argument.
std::expected<Options, std::string> parse(std::span<const char* const> arguments,
                                          std::filesystem::path default_ui);

// The usage text, ending in a line feed.
std::string usage();

}  // namespace tarnwell::dev_server
