#pragma once

#include <string>
#include <string_view>

#include "base/debug_form.hpp"
#include "base/json.hpp"

namespace tarnwell::communicator {

// One signing group of a communicator, as the front end sees it.
struct Group {
  // The group's name as the communicator sent it (valid UTF-8).
  std::string name;
  // "0x" followed by the identifier bytes, two upper-case hexadecimal digits each.
  std::string group_id;

  friend bool operator==(const Group&, const Group&) = default;
};

// "0x" and two upper-case hexadecimal digits per byte of `identifier`; "0x" when it is empty.
std::string group_id_from_identifier(std::string_view identifier);

// `{"name": ..., "group_id": ...}`, in that order.
json::Json to_json(const Group& group);

// `Group { name: "...", group_id: "..." }`.
void debug_fmt(debug_form::Formatter& f, const Group& group);

}  // namespace tarnwell::communicator
