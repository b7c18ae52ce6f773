#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_form.hpp"
#include "config/frontend_interface_configuration.hpp"
#include "config/internal_interface_configuration.hpp"

namespace tarnwell::config {

// Why a `selectedGroup` cannot become group bytes.
enum class InvalidSelectedGroup { TooShort, SplitCharacter, OddLength, NotHexadecimal };

void debug_fmt(debug_form::Formatter& f, InvalidSelectedGroup e);

// Drops the first two bytes (the "0x" the page always sends) unexamined and reads the rest as
// pairs of hexadecimal digits, either case.
std::expected<std::vector<std::uint8_t>, InvalidSelectedGroup> decode_group_id(
    std::string_view selected_group);

// "0x" and two upper-case hexadecimal digits per byte.
std::string encode_group_id(const std::vector<std::uint8_t>& group_id);

// The stored form of a page record; fails, storing nothing, when `selectedGroup` is undecodable.
std::expected<InternalInterfaceConfiguration, InvalidSelectedGroup> to_internal(
    FrontEndInterfaceConfiguration value);

// The page form of a stored record.
FrontEndInterfaceConfiguration to_frontend(InternalInterfaceConfiguration value);

}  // namespace tarnwell::config
