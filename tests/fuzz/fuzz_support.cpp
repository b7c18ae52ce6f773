/*
 * Gives the fuzz targets a throwaway home, a state that launches no programs, a reduced command
 * table and a blocking call. A target creates its `FuzzHome` first, because HOME has to point into
 * the temporary directory before anything derives a path from it. It then builds a gateway on the
 * offline state and sends each input through `call_once`, which turns the callback answer into a
 * return value. Broken expectations end in `std::abort`.
 */
#include "fuzz_support.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <system_error>

#include "config/key_value_controller_repo.hpp"
#include "gateway/command_table.hpp"
#include "process/process_manager.hpp"

namespace tarnwell::fuzz {
namespace {

using process::ChildProcess;
using process::ProcessManagerError;

class NoEmulators : public process::ProcessExecutor {
 public:
  std::expected<ChildProcess, ProcessManagerError> create_webauthn_process() override {
    return missing();
  }
  std::expected<ChildProcess, ProcessManagerError> create_pcsc_process() override {
    return missing();
  }
  // No start here hands out a child, so there is nothing to end and success is the plain answer.
  std::expected<void, ProcessManagerError> kill_webauthn_process(ChildProcess) override {
    return {};
  }

 private:
  static std::unexpected<ProcessManagerError> missing() {
    return std::unexpected(ProcessManagerError::io_error({ENOENT, std::system_category()}));
  }
};

}  // namespace

FuzzHome::FuzzHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwell-fuzz-XXXXXX").string();
  // mkdtemp replaces the six X in place, so from here on `pattern` is the name of the created
  // directory, and HOME and `path` agree.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  ::setenv("HOME", pattern.c_str(), 1);
  path = pattern;
}

FuzzHome::~FuzzHome() {
  // The overload with an error code reports a failed removal here, where an exception leaving the
  // destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

commands::State offline_state(const std::filesystem::path& store) {
  auto opened = config::open_store(store);
  if (!opened) std::abort();
  return commands::State{std::make_shared<config::KeyValueControllerRepo>(*opened),
                         std::make_shared<process::ProcessManager>(std::make_unique<NoEmulators>()),
                         filesystem::FileSystem()};
}

std::vector<gateway::Command> offline_commands() {
  auto table = gateway::command_table();
  // These reach the network, or run system programs and probe the controller port.
  std::erase_if(table, [](const gateway::Command& c) {
    return c.name == "get_groups" || c.name == "check_communicators" ||
           c.name == "get_setup_status";
  });
  return table;
}

commands::Answer call_once(gateway::Gateway& gateway, std::string_view command, json::Json args,
                           std::chrono::seconds deadline) {
  // Counter and promise are shared with the callback, so a surplus answer that comes after this
  // function has returned still finds them alive.
  auto answers = std::make_shared<std::atomic<int>>(0);
  auto answer = std::make_shared<std::promise<commands::Answer>>();
  auto settled = answer->get_future();
  gateway.invoke(command, std::move(args), [answers, answer](commands::Answer a) {
    // Only the first answer settles the promise. A second set_value would throw std::future_error
    // inside the callback; instead the count goes to 2 and the check below sees it.
    if (answers->fetch_add(1) == 0) answer->set_value(std::move(a));
  });
  if (settled.wait_for(deadline) != std::future_status::ready) std::abort();
  commands::Answer result = settled.get();
  if (answers->load() != 1) std::abort();
  if (!result.has_value() && result.error().empty()) std::abort();
  return result;
}

}  // namespace tarnwell::fuzz
