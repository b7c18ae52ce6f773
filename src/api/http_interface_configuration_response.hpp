#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/debug_form.hpp"
#include "base/json.hpp"

namespace tarnwell::api {

// What the configuration endpoint tells an adapter; fields in reply order. There is no enabled
// flag: a switched-off configuration is served like any other.
struct HttpInterfaceConfigurationResponse {
  std::string communicator_hostname;
  // Absolute path of the host's stored certificate file; valid UTF-8.
  std::string communicator_certificate_path;
  // Raw group identifier bytes.
  std::vector<std::uint8_t> group_id;

  friend bool operator==(const HttpInterfaceConfigurationResponse&,
                         const HttpInterfaceConfigurationResponse&) = default;
};

// `{"communicator_hostname":"h","communicator_certificate_path":"/p","group_id":[171,18]}`:
// keys in field order, one number 0 to 255 per group byte.
json::Json to_json(const HttpInterfaceConfigurationResponse& value);

void debug_fmt(debug_form::Formatter& f, const HttpInterfaceConfigurationResponse& value);

}  // namespace tarnwell::api
