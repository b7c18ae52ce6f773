#include <iostream>
#include <string_view>
#include <utility>

#include "app/check_command.hpp"

#include "app/fatal.hpp"
#include "app/startup.hpp"
#include "base/debug_form.hpp"
#include "shell/application.hpp"
#include "shell/program.hpp"

namespace tarnwell::shell {

// Starts the back end, then gives the main thread to the shell for the rest of the run.
[[noreturn]] void main() {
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
  // The set-up check needs no display: it runs before anything of GTK.
  if (argc > 1 && std::string_view(argv[1]) == "--check")
    return tarnwell::app::run_check(std::cout);
  tarnwell::shell::main();
}
