#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration_key.hpp"
#include "config/internal_interface_configuration.hpp"
#include "config/tool.hpp"

// The byte layout of keys and values in the store. Integers are fixed-width little-endian; a
// string or byte sequence is a u64 length then the bytes; an optional string is 00, or 01 and the
// string; a boolean is 00 or 01. Nothing else is written.
namespace tarnwell::config {

// Appends encoded items to a byte buffer.
class Writer {
 public:
  void u32(std::uint32_t value);
  void u64(std::uint64_t value);
  void boolean(bool value);
  void string(std::string_view value);
  void bytes(const std::vector<std::uint8_t>& value);
  void optional_string(const Tool& value);
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads encoded items from a byte buffer; never reads past its end. Every failure is a reason
// text: a length past the end, an option or boolean byte other than 00/01, or invalid UTF-8.
// Only values are read back; keys, where the u32 items stand, never are.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  std::expected<std::uint64_t, std::string> u64();
  std::expected<bool, std::string> boolean();
  std::expected<std::string, std::string> string();
  std::expected<std::vector<std::uint8_t>, std::string> bytes();
  std::expected<Tool, std::string> optional_string();

 private:
  std::expected<std::string_view, std::string> take(std::uint64_t count);
  std::expected<std::uint8_t, std::string> flag(std::string_view what);
  std::string_view rest_;
};

// Interface (4 bytes) then the tool as an optional string: 5 bytes or more.
std::string encode_configuration_key(const ConfigurationKey& key);

// The interface alone: exactly 4 bytes, the key of its tool list.
std::string encode_tool_list_key(CryptographicInterface interface);

// Host name, group identifier, enabled flag: 17 + host length + identifier length bytes.
std::string encode_configuration(const InternalInterfaceConfiguration& value);
std::expected<InternalInterfaceConfiguration, std::string> decode_configuration(
    std::string_view bytes);

// A u64 count then each tool as an optional string. Bytes after a complete value are ignored.
std::string encode_tools(const std::vector<Tool>& tools);
std::expected<std::vector<Tool>, std::string> decode_tools(std::string_view bytes);

}  // namespace tarnwell::config
