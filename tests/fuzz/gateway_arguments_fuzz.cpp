// One argument object, from the input bytes, handed to every command of the product's table in
// turn (get_groups aside: it would reach the network, without a deadline), on a real store in a
// home of its own. Every call answers exactly once; a configuration
// that was saved reads back as saved; the store stays readable whatever was sent.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string_view>

#include "controller/controller_repo/key_value_controller_repo/key_value_controller_repo.hpp"
#include "controller/interface_configuration/conversion/conversion.hpp"
#include "controller/interface_configuration/frontend_interface_configuration/frontend_interface_configuration.hpp"
#include "gateway/command_table/command_table.hpp"
#include "gateway/gateway.hpp"
#include "json/json.hpp"
#include "process/process_manager/process_manager.hpp"

namespace {

using namespace tarnwell;
namespace frontend = controller::interface_configuration::frontend_interface_configuration;
using process::child_process::ChildProcess;
using process::process_manager::ProcessManagerError;

// Starts no emulator, as if its program were missing: a fuzz run must not launch programs.
class NoEmulators : public process::process_executor::ProcessExecutor {
 public:
  std::expected<ChildProcess, ProcessManagerError> create_webauthn_process() override {
    return missing();
  }
  std::expected<ChildProcess, ProcessManagerError> create_pcsc_process() override {
    return missing();
  }
  std::expected<void, ProcessManagerError> kill_webauthn_process(ChildProcess) override {
    return {};
  }

 private:
  static std::unexpected<ProcessManagerError> missing() {
    return std::unexpected(ProcessManagerError::io_error({ENOENT, std::system_category()}));
  }
};

// A home of its own, so that commands writing below HOME stay inside it, with the store in it.
struct Backend {
  Backend() : home(make_home()), gateway(make_state(home)) {}
  ~Backend() {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  static std::filesystem::path make_home() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwell-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("HOME", pattern.c_str(), 1);
    if (!filesystem::FileSystem().ensure_controller_directory_structure_exists()) std::abort();
    return pattern;
  }
  static state::State make_state(const std::filesystem::path& home) {
    auto store = controller::controller_repo::key_value_controller_repo::open_store(
        home / ".tarnwell" / "store");
    if (!store) std::abort();
    return state::State{
        std::make_shared<controller::controller_repo::KeyValueControllerRepo>(*store),
        std::make_shared<process::process_manager::ProcessManager>(std::make_unique<NoEmulators>()),
        filesystem::FileSystem()};
  }
  std::filesystem::path home;
  gateway::Gateway gateway;
};

// Calls and waits; aborts unless exactly one answer comes.
gateway::Answer call(gateway::Gateway& gateway, std::string_view command, json::Json args) {
  auto answers = std::make_shared<std::atomic<int>>(0);
  auto answer = std::make_shared<std::promise<gateway::Answer>>();
  auto settled = answer->get_future();
  gateway.invoke(command, std::move(args), [answers, answer](gateway::Answer a) {
    if (answers->fetch_add(1) == 0) answer->set_value(std::move(a));
  });
  if (settled.wait_for(std::chrono::seconds(10)) != std::future_status::ready) std::abort();
  gateway::Answer result = settled.get();
  if (answers->load() != 1) std::abort();
  if (!result.has_value() && result.error().empty()) std::abort();
  return result;
}

// What get_interface_configuration must answer after `args` were saved: the same record, group
// digits in upper case.
json::Json saved_form(const json::Json& args) {
  auto configuration = frontend::from_json(args.at("configuration"));
  if (!configuration) std::abort();
  auto internal = controller::interface_configuration::conversion::to_internal(*configuration);
  if (!internal) std::abort();
  return frontend::to_json(
      controller::interface_configuration::conversion::to_frontend(std::move(*internal)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Backend backend;
  static const auto table = [] {
    auto commands = gateway::command_table::command_table();
    std::erase_if(commands, [](const gateway::Command& c) { return c.name == "get_groups"; });
    return commands;
  }();
  auto args = json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!args) return 0;

  bool saved = false;
  for (const auto& command : table) {
    const gateway::Answer answer = call(backend.gateway, command.name, *args);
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
