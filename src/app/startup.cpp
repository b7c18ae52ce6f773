#include "startup/startup.hpp"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "commands/get_groups/grpc_runtime.hpp"
#include "controller/controller_repo/key_value_controller_repo/key_value_controller_repo.hpp"
#include "debug_form/debug_form.hpp"
#include "filesystem/filesystem.hpp"
#include "logger/logger.hpp"
#include "process/process_manager/process_manager.hpp"

namespace tarnwell::startup {

void fatal(std::string_view message, std::string_view error_debug_form) {
  const std::string line = fmt::format("{}: {}\n", message, error_debug_form);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(kFatalExitStatus);
}

Backend start_backend() {
  const filesystem::FileSystem fs;
  if (auto made = fs.ensure_controller_directory_structure_exists(); !made) {
    fatal("Couldn't create controller directory structure", debug_form::debug(made.error()));
  }

  const char* spec = std::getenv(logger::kFilterVariable);
  auto filter = logger::filter::Filter::parse(spec ? spec : "");
  filter.set_default(logger::filter::LevelFilter::Info);
  auto log_file = fs.get_log_file();
  if (!log_file) fatal("Couldn't initialize logger", debug_form::debug(log_file.error()));
  logger::install(std::move(filter), std::move(*log_file));
  commands::get_groups::ensure_grpc_runtime();

  auto controller_directory = fs.get_controller_directory();
  if (!controller_directory) {
    fatal("Couldn't get DB path", debug_form::debug(controller_directory.error()));
  }
  auto store = controller::controller_repo::key_value_controller_repo::open_store(
      *controller_directory / "store");
  if (!store) fatal("Couldn't open the configuration store", debug_form::debug(store.error()));

  std::shared_ptr<controller::controller_repo::ControllerRepo> repo =
      std::make_shared<controller::controller_repo::KeyValueControllerRepo>(std::move(*store));
  auto process_manager = std::make_shared<process::process_manager::ProcessManager>();

  Backend backend{state::State{repo, std::move(process_manager), fs},
                  std::make_shared<controller::state::SharedState>()};
  backend.controller_state->state = controller::state::State{repo, fs};
  return backend;
}

}  // namespace tarnwell::startup
