/*
 * Turns configuration records, tool lists and their keys into bytes, and the values back into
 * objects. Encode functions fill one Writer and take its buffer; decode functions walk one Reader
 * in the same field order, because the bytes hold no tags saying which field comes next. The first
 * failure ends a decode, and its reason text is passed up unchanged. A change of order or width on
 * one side has to be made on the other too, and values already stored in the old layout would then
 * no longer read correctly.
 */
#include "config/codec.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace tarnwell::config {

void Writer::u32(std::uint32_t value) {
  // The cast keeps the low eight bits of each shift, so 0x01020304 goes out as 04 03 02 01
  // whatever the byte order of the machine.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>(value >> (8 * i)));
}

void Writer::u64(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>(value >> (8 * i)));
}

void Writer::boolean(bool value) { out_.push_back(value ? '\x01' : '\x00'); }

void Writer::string(std::string_view value) {
  u64(value.size());
  out_.append(value);
}

void Writer::bytes(const std::vector<std::uint8_t>& value) {
  u64(value.size());
  out_.append(value.begin(), value.end());
}

void Writer::optional_string(const Tool& value) {
  boolean(value.has_value());
  if (value) string(*value);
}

std::expected<std::string_view, std::string> Reader::take(std::uint64_t count) {
  // Compares with what is left instead of adding to an offset, so a huge length cannot wrap
  // around. A refused read consumes nothing.
  if (count > rest_.size()) {
    return std::unexpected(
        fmt::format("unexpected end of value: {} bytes wanted, {} left", count, rest_.size()));
  }
  const std::string_view taken = rest_.substr(0, count);
  rest_.remove_prefix(count);
  return taken;
}

std::expected<std::uint64_t, std::string> Reader::u64() {
  auto b = take(8);
  if (!b) return std::unexpected(b.error());
  std::uint64_t v = 0;
  // Starts at the last byte, the most significant one. Going through uint8_t stops a byte of 0x80
  // or more from being sign-extended over the bits already gathered.
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>((*b)[i]);
  return v;
}

std::expected<std::uint8_t, std::string> Reader::flag(std::string_view what) {
  auto b = take(1);
  if (!b) return std::unexpected(b.error());
  const auto v = static_cast<std::uint8_t>((*b)[0]);
  if (v > 1) return std::unexpected(fmt::format("invalid {} byte {:#04x}", what, v));
  return v;
}

std::expected<bool, std::string> Reader::boolean() {
  auto v = flag("boolean");
  if (!v) return std::unexpected(v.error());
  return *v == 1;
}

std::expected<std::string, std::string> Reader::string() {
  auto length = u64();
  if (!length) return std::unexpected(length.error());
  auto b = take(*length);
  if (!b) return std::unexpected(b.error());
  // bytes() reads the same layout without this check, as a group identifier may hold any byte
  // values.
  if (!text::is_valid_utf8(*b)) return std::unexpected(std::string("invalid UTF-8 in string"));
  return std::string(*b);
}

std::expected<std::vector<std::uint8_t>, std::string> Reader::bytes() {
  auto length = u64();
  if (!length) return std::unexpected(length.error());
  auto b = take(*length);
  if (!b) return std::unexpected(b.error());
  return std::vector<std::uint8_t>(b->begin(), b->end());
}

std::expected<Tool, std::string> Reader::optional_string() {
  auto present = flag("option");
  if (!present) return std::unexpected(present.error());
  // An absent tool is the single byte 00; a present but empty one is 01 and a zero length, so the
  // two stay distinct.
  if (*present == 0) return Tool();
  auto s = string();
  if (!s) return std::unexpected(s.error());
  return Tool(std::move(*s));
}

std::string encode_configuration_key(const ConfigurationKey& key) {
  Writer w;
  w.u32(static_cast<std::uint32_t>(key.interface));
  // Cryptoki without a tool gives 01 00 00 00 00. The fifth byte keeps it apart from the tool list
  // key of the same interface, 01 00 00 00.
  w.optional_string(key.tool);
  return w.take();
}

std::string encode_tool_list_key(CryptographicInterface interface) {
  Writer w;
  w.u32(static_cast<std::uint32_t>(interface));
  return w.take();
}

std::string encode_configuration(const InternalInterfaceConfiguration& value) {
  Writer w;
  w.string(value.communicator_hostname);
  w.bytes(value.group_id);
  w.boolean(value.is_enabled);
  return w.take();
}

std::expected<InternalInterfaceConfiguration, std::string> decode_configuration(
    std::string_view bytes) {
  Reader r(bytes);
  auto hostname = r.string();
  if (!hostname) return std::unexpected(hostname.error());
  auto group_id = r.bytes();
  if (!group_id) return std::unexpected(group_id.error());
  auto is_enabled = r.boolean();
  if (!is_enabled) return std::unexpected(is_enabled.error());
  return InternalInterfaceConfiguration{std::move(*hostname), std::move(*group_id), *is_enabled};
}

std::string encode_tools(const std::vector<Tool>& tools) {
  Writer w;
  w.u64(tools.size());
  for (const auto& tool : tools) w.optional_string(tool);
  return w.take();
}

std::expected<std::vector<Tool>, std::string> decode_tools(std::string_view bytes) {
  Reader r(bytes);
  auto count = r.u64();
  if (!count) return std::unexpected(count.error());
  // No reserve: the count is untrusted, and every element takes at least one byte.
  std::vector<Tool> tools;
  // A count larger than the data ends in the error of the first tool that finds no bytes left, and
  // the tools read so far are dropped.
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto tool = r.optional_string();
    if (!tool) return std::unexpected(tool.error());
    tools.push_back(std::move(*tool));
  }
  return tools;
}

}  // namespace tarnwell::config
