#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Configurations derived from one counter in both the host name and the group, so that a reply
// whose two fields name different counters is one that mixes two saves.
namespace tarnwell::reliability::counter_configuration {

// "host-{counter}-" and a filler of 0 to `max_filler` letters that depends on the counter.
std::string host_for(std::uint64_t counter, std::size_t max_filler = 0);

// The counter as eight big-endian bytes.
std::vector<std::uint8_t> group_id_for(std::uint64_t counter);

// "0x" and the group's upper-case hexadecimal digits, as the front end sends it.
std::string selected_group_for(std::uint64_t counter);

// The counter that `host` was made from, if it is exactly `host_for(counter, max_filler)`.
std::optional<std::uint64_t> counter_of_host(std::string_view host, std::size_t max_filler = 0);

// The counter that `group_id` was made from, if it has the form of `group_id_for`.
std::optional<std::uint64_t> counter_of_group_id(const std::vector<std::uint8_t>& group_id);

// The counter that `selected_group` was made from, if it is exactly `selected_group_for`.
std::optional<std::uint64_t> counter_of_selected_group(std::string_view selected_group);

}  // namespace tarnwell::reliability::counter_configuration
