#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/json.hpp"
#include "config/creatable_interface.hpp"
#include "config/cryptographic_interface.hpp"
#include "config/frontend_interface_configuration.hpp"
#include "config/tool.hpp"

// How the gateway reads each command parameter type from its JSON value. A parameter type
// without a `Reader` does not compile into the command table.
namespace tarnwell::gateway {

template <class T>
struct Reader;

// A JSON string.
template <>
struct Reader<std::string> {
  static constexpr bool kOptional = false;
  static std::expected<std::string, std::string> read(const json::Json& value);
};

// A whole number from 0 up, as JSON writes it.
template <>
struct Reader<std::uint64_t> {
  static constexpr bool kOptional = false;
  static std::expected<std::uint64_t, std::string> read(const json::Json& value);
};

// A string or null; an absent key is the "Any" entry as well.
template <>
struct Reader<config::Tool> {
  static constexpr bool kOptional = true;
  static std::expected<config::Tool, std::string> read(const json::Json& value) {
    return config::tool_from_json(value);
  }
};

template <>
struct Reader<config::CryptographicInterface> {
  static constexpr bool kOptional = false;
  static std::expected<config::CryptographicInterface, std::string> read(const json::Json& value) {
    return config::cryptographic_interface_from_json(value);
  }
};

template <>
struct Reader<config::CreatableInterface> {
  static constexpr bool kOptional = false;
  static std::expected<config::CreatableInterface, std::string> read(const json::Json& value) {
    return config::creatable_interface_from_json(value);
  }
};

template <>
struct Reader<config::FrontEndInterfaceConfiguration> {
  static constexpr bool kOptional = false;
  static std::expected<config::FrontEndInterfaceConfiguration, std::string> read(
      const json::Json& value) {
    return config::frontend_interface_configuration_from_json(value);
  }
};

}  // namespace tarnwell::gateway
