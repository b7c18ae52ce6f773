#include "gateway/argument.hpp"

namespace tarnwell::gateway {

std::expected<std::string, std::string> Reader<std::string>::read(const json::Json& value) {
  if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a string"));
  return value.get<std::string>();
}

}  // namespace tarnwell::gateway
