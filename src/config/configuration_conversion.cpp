/*
 * Converts between the page's record and the stored one. Host name and enabled flag cross
 * unchanged; the group is hexadecimal text on the page side and raw bytes on the stored side. Only
 * the way in can fail, and its checks run in a fixed order, so a text with several defects reports
 * the first one met.
 */
#include "config/configuration_conversion.hpp"

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "communicator/group.hpp"

namespace tarnwell::config {

void debug_fmt(debug_form::Formatter& f, InvalidSelectedGroup e) {
  switch (e) {
    case InvalidSelectedGroup::TooShort:
      f.write("TooShort");
      return;
    case InvalidSelectedGroup::SplitCharacter:
      f.write("SplitCharacter");
      return;
    case InvalidSelectedGroup::OddLength:
      f.write("OddLength");
      return;
    case InvalidSelectedGroup::NotHexadecimal:
      f.write("NotHexadecimal");
      return;
  }
}

std::expected<std::vector<std::uint8_t>, InvalidSelectedGroup> decode_group_id(
    std::string_view selected_group) {
  if (selected_group.size() < 2) return std::unexpected(InvalidSelectedGroup::TooShort);
  // The cut after two bytes must not fall inside a character: in "0é12" the é takes bytes 1 and 2,
  // so offset 2 is its second half.
  if (!text::is_utf8_char_boundary(selected_group, 2)) {
    return std::unexpected(InvalidSelectedGroup::SplitCharacter);
  }
  const std::string_view digits = selected_group.substr(2);
  // An even count keeps digits[i + 1] in range below. "0x" alone has no digits, passes, and gives
  // an empty identifier.
  if (digits.size() % 2 != 0) return std::unexpected(InvalidSelectedGroup::OddLength);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = text::hex_digit_value(digits[i]);
    const int low = text::hex_digit_value(digits[i + 1]);
    if (high < 0 || low < 0) return std::unexpected(InvalidSelectedGroup::NotHexadecimal);
    // For "0xA7" high is 10 and low is 7, giving 160 + 7 = 167.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::string encode_group_id(const std::vector<std::uint8_t>& group_id) {
  return communicator::group_id_from_identifier(
      std::string_view(reinterpret_cast<const char*>(group_id.data()), group_id.size()));
}

std::expected<InternalInterfaceConfiguration, InvalidSelectedGroup> to_internal(
    FrontEndInterfaceConfiguration value) {
  auto group_id = decode_group_id(value.selectedGroup);
  if (!group_id) return std::unexpected(group_id.error());
  return InternalInterfaceConfiguration{std::move(value.communicatorHostname), std::move(*group_id),
                                        value.isEnabled};
}

FrontEndInterfaceConfiguration to_frontend(InternalInterfaceConfiguration value) {
  return FrontEndInterfaceConfiguration{value.is_enabled, std::move(value.communicator_hostname),
                                        encode_group_id(value.group_id)};
}

}  // namespace tarnwell::config
