/*
 * Writes a communicator's group in the forms the rest of the program uses: its identifier bytes as
 * hexadecimal text, and the whole group as JSON or as debug text.
 */
#include "communicator/group.hpp"

namespace tarnwell::communicator {

std::string group_id_from_identifier(std::string_view identifier) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string id = "0x";
  id.reserve(2 + 2 * identifier.size());
  for (const char c : identifier) {
    // Where char is signed, a byte such as 0xAB would be negative and its shift would index before
    // kDigits; as unsigned it gives 'A' and 'B'.
    const auto byte = static_cast<unsigned char>(c);
    id.push_back(kDigits[byte >> 4]);
    id.push_back(kDigits[byte & 0x0F]);
  }
  return id;
}

json::Json to_json(const Group& group) {
  json::Json object = json::Json::object();
  object["name"] = group.name;
  object["group_id"] = group.group_id;
  return object;
}

void debug_fmt(debug_form::Formatter& f, const Group& group) {
  debug_form::RecordBuilder(f, "Group")
      .field("name", group.name)
      .field("group_id", group.group_id)
      .finish();
}

}  // namespace tarnwell::communicator
