/*
 * Turns a counter into a host name, an eight-byte id or a hexadecimal text, and reads it back. The
 * two text readers parse the number, rebuild the text with the matching maker and compare, so a
 * damaged or shortened text gives nullopt instead of a wrong counter. The reader of the byte id
 * has only the length to check.
 */
#include "counter_configuration.hpp"

#include <charconv>

#include <fmt/format.h>

namespace tarnwell::reliability::counter_configuration {

std::string host_for(std::uint64_t counter, std::size_t max_filler) {
  std::string host = fmt::format("host-{}-", counter);
  // With counter 3 and max_filler 10 the filler is 23757 % 11 = 8 letters 'd', giving
  // "host-3-dddddddd".
  if (max_filler > 0) {
    // Sizes spread over the whole range, so that values of every length reach the store.
    host.append((counter * 7919) % (max_filler + 1), static_cast<char>('a' + counter % 26));
  }
  return host;
}

std::vector<std::uint8_t> group_id_for(std::uint64_t counter) {
  std::vector<std::uint8_t> bytes(8);
  // The lowest byte goes last: 0x0102 puts 1 in bytes[6] and 2 in bytes[7].
  for (int i = 7; i >= 0; --i, counter >>= 8) bytes[i] = static_cast<std::uint8_t>(counter);
  return bytes;
}

std::string selected_group_for(std::uint64_t counter) { return fmt::format("0x{:016X}", counter); }

std::optional<std::uint64_t> counter_of_host(std::string_view host, std::size_t max_filler) {
  constexpr std::string_view kPrefix = "host-";
  if (!host.starts_with(kPrefix)) return std::nullopt;
  const char* digits = host.data() + kPrefix.size();
  std::uint64_t counter = 0;
  const auto [end, error] = std::from_chars(digits, host.data() + host.size(), counter);
  // Parsing stops at the first non-digit, so "host-007-" yields 7, but the rebuilt "host-7-"
  // differs and the host is refused.
  if (error != std::errc() || host_for(counter, max_filler) != host) return std::nullopt;
  return counter;
}

std::optional<std::uint64_t> counter_of_group_id(const std::vector<std::uint8_t>& group_id) {
  if (group_id.size() != 8) return std::nullopt;
  std::uint64_t counter = 0;
  for (std::uint8_t b : group_id) counter = counter << 8 | b;
  return counter;
}

std::optional<std::uint64_t> counter_of_selected_group(std::string_view selected_group) {
  if (selected_group.size() != 18 || !selected_group.starts_with("0x")) return std::nullopt;
  std::uint64_t counter = 0;
  const auto [end, error] =
      std::from_chars(selected_group.data() + 2, selected_group.data() + 18, counter, 16);
  if (error != std::errc() || end != selected_group.data() + 18 ||
      selected_group_for(counter) != selected_group) {
    return std::nullopt;
  }
  return counter;
}

}  // namespace tarnwell::reliability::counter_configuration
