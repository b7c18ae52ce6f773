#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <string_view>
#include <utility>

#include "app/check_command.hpp"
#include "app/fatal.hpp"
#include "app/startup.hpp"
#include "app/store_repair_command.hpp"
#include "base/debug_form.hpp"
#include "shell/application.hpp"
#include "shell/failure_dialog.hpp"
#include "shell/program.hpp"

namespace tarnwell::shell {

// Starts the back end, then gives the main thread to the shell for the rest of the run.
[[noreturn]] void main() {
  install_failure_dialog();
  app::Backend backend = app::start_backend();
  auto config = program_config(backend);
  auto application = Application::build(std::move(backend.state), std::move(config));
  if (!application.has_value()) {
    app::fatal("Couldn't run application", debug_form::debug(application.error()));
  }
  (*application)->run();
}

}  // namespace tarnwell::shell

int main(int argc, char** argv) {
  // Everything the program creates (the store's files included) is for this user alone.
  ::umask(077);
  // Before anything of the desktop starts: neither needs a display nor shows a window.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == tarnwell::app::kRepairStoreArgument) {
      return tarnwell::app::run_store_repair(stdout, stderr);
    }
    if (argument == tarnwell::app::kCheckArgument) return tarnwell::app::run_check(std::cout);
  }
  tarnwell::shell::main();
}
