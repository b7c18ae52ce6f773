// A page's call, as the dev server receives it ({"cmd": NAME, "args": {...}}), through the
// product's gateway on a real store: whatever the name and arguments, the call answers exactly
// once and nothing else breaks.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "fuzz_support.hpp"
#include "gateway/gateway.hpp"

namespace {

using namespace tarnwell;

// One store and gateway for the whole run, in a home of its own, so that stored certificates land
// there and not in the user's.
struct Backend {
  Backend() : gateway(fuzz::offline_state(home.path / "store"), fuzz::offline_commands()) {}
  fuzz::FuzzHome home;
  gateway::Gateway gateway;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Backend backend;
  auto request = json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!request || !request->is_object() || !request->contains("cmd") ||
      !(*request)["cmd"].is_string()) {
    return 0;
  }
  fuzz::call_once(backend.gateway, (*request)["cmd"].get<std::string>(),
                  request->contains("args") ? (*request)["args"] : json::Json(),
                  std::chrono::seconds(5));
  return 0;
}
