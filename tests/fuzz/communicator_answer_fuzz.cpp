// A communicator's answer, as the bytes of a `Groups` message, into groups. Whatever the strict
// decoder accepts, the generated parser reads the same way; every group it yields has a valid
// UTF-8 name and a well-formed identifier, and its JSON form reads back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "communicator/group.hpp"
#include "communicator/groups_decoder.hpp"
#include "communicator/quorvex.pb.h"

namespace {

using namespace tarnwell;

bool is_group_id(std::string_view text, std::size_t identifier_size) {
  if (text.size() != 2 + 2 * identifier_size || !text.starts_with("0x")) return false;
  return text.substr(2).find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = communicator::decode_groups(bytes);
  if (!decoded) {
    if (decoded.error().offset > size) std::abort();
    return 0;
  }
  quorvex::Groups generated;
  if (!generated.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) std::abort();
  if (static_cast<int>(decoded->size()) != generated.groups_size()) std::abort();
  for (int i = 0; i < generated.groups_size(); ++i) {
    const auto& want = generated.groups(i);
    const communicator::AnsweredGroup& got = (*decoded)[static_cast<std::size_t>(i)];
    if (got.identifier != want.identifier() || got.name != want.name() ||
        got.threshold != want.threshold() || got.protocol != want.protocol() ||
        got.key_type != want.key_type() ||
        !std::equal(got.device_ids.begin(), got.device_ids.end(), want.device_ids().begin(),
                    want.device_ids().end())) {
      std::abort();
    }
  }

  for (const auto& g : *decoded) {
    if (!text::is_valid_utf8(g.name)) std::abort();
    const communicator::Group converted{g.name,
                                        communicator::group_id_from_identifier(g.identifier)};
    if (!is_group_id(converted.group_id, g.identifier.size())) std::abort();
    auto again = json::parse_strict(json::dump(communicator::to_json(converted)));
    if (!again || (*again)["name"] != converted.name ||
        (*again)["group_id"] != converted.group_id) {
      std::abort();
    }
  }
  return 0;
}
