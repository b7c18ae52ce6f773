// One argument object, from the input bytes, handed to every command of the product's table in
// turn (get_groups aside: it would reach the network and wait up to its deadline), on a real store
// in a home of its own. Every call answers exactly once; a configuration that was saved reads back
// as saved; the store stays readable whatever was sent.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "base/json.hpp"
#include "config/configuration_conversion.hpp"
#include "config/frontend_interface_configuration.hpp"
#include "fuzz_support.hpp"
#include "gateway/gateway.hpp"

namespace {

using namespace tarnwell;

// A home of its own, so that commands writing below HOME stay inside it, with the store in it.
struct Backend {
  Backend() : gateway(make_state(home.path)) {}
  static commands::State make_state(const std::filesystem::path& home) {
    if (!filesystem::FileSystem().ensure_controller_directory_structure_exists()) std::abort();
    return fuzz::offline_state(home / ".tarnwell" / "store");
  }
  fuzz::FuzzHome home;
  gateway::Gateway gateway;
};

// Calls and waits; aborts unless exactly one answer comes.
commands::Answer call(gateway::Gateway& gateway, std::string_view command, json::Json args) {
  return fuzz::call_once(gateway, command, std::move(args), std::chrono::seconds(10));
}

// What get_interface_configuration must answer after `args` were saved: the same record, group
// digits in upper case.
json::Json saved_form(const json::Json& args) {
  auto configuration = config::frontend_interface_configuration_from_json(args.at("configuration"));
  if (!configuration) std::abort();
  auto internal = config::to_internal(*configuration);
  if (!internal) std::abort();
  return config::to_json(config::to_frontend(std::move(*internal)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Backend backend;
  static const auto table = fuzz::offline_commands();
  auto args = json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!args) return 0;

  bool saved = false;
  for (const auto& command : table) {
    const commands::Answer answer = call(backend.gateway, command.name, *args);
    if (command.name == "set_interface_configuration") saved = answer.has_value();
    if (command.name == "get_interface_configuration" && saved) {
      if (!answer.has_value() || *answer != saved_form(*args)) std::abort();
    }
  }
  // Nothing that was sent may leave a tool list that cannot be read.
  for (const char* interface : {"pcsc", "cryptoki", "webauthn"}) {
    if (!call(backend.gateway, "get_configured_tools", {{"cryptographicInterface", interface}})) {
      std::abort();
    }
  }
  return 0;
}
