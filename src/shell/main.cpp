#include <utility>

#include "debug_form/debug_form.hpp"
#include "shell/application/application.hpp"
#include "shell/program/program.hpp"
#include "startup/startup.hpp"

namespace tarnwell {

// Starts the back end, then gives the main thread to the shell for the rest of the run.
[[noreturn]] void main() {
  startup::Backend backend = startup::start_backend();
  auto config = shell::program::program_config(backend);
  auto app = shell::Application::build(std::move(backend.state), std::move(config));
  if (!app.has_value()) startup::fatal("Couldn't run application", debug_form::debug(app.error()));
  (*app)->run();
}

}  // namespace tarnwell

int main() { tarnwell::main(); }
