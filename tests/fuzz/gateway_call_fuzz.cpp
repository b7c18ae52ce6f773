// A page's call, as the dev server receives it ({"cmd": NAME, "args": {...}}), through the
// product's gateway on a real store: whatever the name and arguments, the call answers exactly
// once and nothing else breaks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string_view>

#include "controller/controller_repo/key_value_controller_repo/key_value_controller_repo.hpp"
#include "gateway/command_table/command_table.hpp"
#include "gateway/gateway.hpp"
#include "json/json.hpp"
#include "process/process_manager/process_manager.hpp"

namespace {

using namespace tarnwell;
using process::child_process::ChildProcess;
using process::process_manager::ProcessManagerError;

// Starts no emulator: a fuzz run must not launch programs. Every start fails as a missing
// program would, so the process commands still run their whole path.
class NoEmulators : public process::process_executor::ProcessExecutor {
 public:
  std::expected<ChildProcess, ProcessManagerError> create_webauthn_process() override {
    return refused();
  }
  std::expected<ChildProcess, ProcessManagerError> create_pcsc_process() override {
    return refused();
  }
  std::expected<void, ProcessManagerError> kill_webauthn_process(ChildProcess) override {
    return {};
  }

 private:
  static std::unexpected<ProcessManagerError> refused() {
    return std::unexpected(ProcessManagerError::io_error({ENOENT, std::system_category()}));
  }
};

// The product's commands less get_groups: a fuzz run must not reach the network, and a fetch
// sets no deadline.
std::vector<gateway::Command> offline_commands() {
  auto table = gateway::command_table::command_table();
  std::erase_if(table, [](const gateway::Command& c) { return c.name == "get_groups"; });
  return table;
}

// One store and gateway for the whole run; the store's folder goes when the run ends. It is the
// run's home too, so that stored certificates land there and not in the user's.
struct Backend {
  Backend() : directory(make_directory()), gateway(make_state(directory), offline_commands()) {}
  ~Backend() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  static std::filesystem::path make_directory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwell-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("HOME", pattern.c_str(), 1);
    return pattern;
  }
  static state::State make_state(const std::filesystem::path& directory) {
    auto store =
        controller::controller_repo::key_value_controller_repo::open_store(directory / "store");
    if (!store) std::abort();
    return state::State{
        std::make_shared<controller::controller_repo::KeyValueControllerRepo>(*store),
        std::make_shared<process::process_manager::ProcessManager>(std::make_unique<NoEmulators>()),
        filesystem::FileSystem()};
  }
  std::filesystem::path directory;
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
  auto answers = std::make_shared<std::atomic<int>>(0);
  auto answer = std::make_shared<std::promise<gateway::Answer>>();
  auto settled = answer->get_future();
  backend.gateway.invoke((*request)["cmd"].get<std::string>(),
                         request->contains("args") ? (*request)["args"] : json::Json(),
                         [answers, answer](gateway::Answer a) {
                           if (answers->fetch_add(1) == 0) answer->set_value(std::move(a));
                         });
  if (settled.wait_for(std::chrono::seconds(5)) != std::future_status::ready) std::abort();
  const gateway::Answer result = settled.get();
  if (!result.has_value() && result.error().empty()) std::abort();
  if (answers->load() != 1) std::abort();
  return 0;
}
