#pragma once

#include <expected>
#include <string>

#include "controller/interface_configuration/frontend_interface_configuration/frontend_interface_configuration.hpp"
#include "interface/creatable_interface/creatable_interface.hpp"
#include "interface/cryptographic_interface/cryptographic_interface.hpp"
#include "interface/tool/tool.hpp"
#include "json/json.hpp"

// How the gateway reads each command parameter type from its JSON value. A parameter type
// without a `Reader` does not compile into the command table.
namespace tarnwell::gateway::argument {

template <class T>
struct Reader;

// A JSON string.
template <>
struct Reader<std::string> {
  static constexpr bool kOptional = false;
  static std::expected<std::string, std::string> read(const json::Json& value);
};

// A string or null; an absent key is the "Any" entry as well.
template <>
struct Reader<interface::Tool> {
  static constexpr bool kOptional = true;
  static std::expected<interface::Tool, std::string> read(const json::Json& value) {
    return interface::tool::from_json(value);
  }
};

template <>
struct Reader<interface::CryptographicInterface> {
  static constexpr bool kOptional = false;
  static std::expected<interface::CryptographicInterface, std::string> read(
      const json::Json& value) {
    return interface::cryptographic_interface::from_json(value);
  }
};

template <>
struct Reader<interface::CreatableInterface> {
  static constexpr bool kOptional = false;
  static std::expected<interface::CreatableInterface, std::string> read(const json::Json& value) {
    return interface::creatable_interface::from_json(value);
  }
};

template <>
struct Reader<controller::interface_configuration::FrontEndInterfaceConfiguration> {
  static constexpr bool kOptional = false;
  static std::expected<controller::interface_configuration::FrontEndInterfaceConfiguration,
                       std::string>
  read(const json::Json& value) {
    return controller::interface_configuration::frontend_interface_configuration::from_json(value);
  }
};

}  // namespace tarnwell::gateway::argument
