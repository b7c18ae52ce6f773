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
#include "shell/unique_application.hpp"

namespace tarnwell::shell {

// Hands over to a running instance if there is one; else starts the back end, then gives the
// main thread to the shell for the rest of the run.
[[noreturn]] void main() {
  install_failure_dialog();
  // Before the store, which the running instance holds. Without a display there is no instance
  // to hand over to, and start-up goes on to say what else is wrong before that.
  auto unique = UniqueApplication::claim();
  if (unique.has_value() && (*unique)->is_remote()) {
    (*unique)->activate_remote();
    std::puts("Tarnwell is already running; its window is shown.");
    std::fflush(stdout);
    std::_Exit(0);
  }
  app::Backend backend = app::start_backend();
  auto config = program_config(backend);
  auto application = Application::build(std::move(backend.state), std::move(config));
  if (!application.has_value()) {
    app::fatal("Couldn't run application", debug_form::debug(application.error()));
  }
  if (unique.has_value()) (*unique)->serve([app = application->get()] { app->activate(); });
  (*application)->run();
}

}  // namespace tarnwell::shell

int main(int argc, char** argv) {
  // Everything the program creates (the store's files included) is for this user alone.
  ::umask(077);
  // Before anything of the desktop starts: neither needs a display nor shows a window, and both
  // work beside a running instance.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == tarnwell::app::kRepairStoreArgument) {
      return tarnwell::app::run_store_repair(stdout, stderr);
    }
    if (argument == tarnwell::app::kCheckArgument) return tarnwell::app::run_check(std::cout);
  }
  tarnwell::shell::main();
}
