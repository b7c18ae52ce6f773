#include "gateway/argument.hpp"

namespace tarnwell::gateway {

std::expected<std::string, std::string> Reader<std::string>::read(const json::Json& value) {
  if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::uint64_t, std::string> Reader<std::uint64_t>::read(const json::Json& value) {
  // A parsed 5 is unsigned, a built one may be signed: both are fine from 0 up.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::unexpected(json::invalid_type(value, "a whole number from 0 up"));
}

}  // namespace tarnwell::gateway
