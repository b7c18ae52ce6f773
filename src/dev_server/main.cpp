#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <span>

#include "app/controller_server.hpp"
#include "app/ending_signals.hpp"
#include "app/fatal.hpp"
#include "app/startup.hpp"
#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "dev_server/dev_server.hpp"
#include "dev_server/options.hpp"
#include "gateway/gateway.hpp"
#include "process/process_manager.hpp"

// tarnwell-dev: the app's back end without the desktop shell, for working on the front end in a
// browser. Never installed.
int main(int argc, char** argv) {
  using namespace tarnwell;
  // Everything the program creates (the store's files included) is for this user alone.
  ::umask(077);
  const auto options =
      dev_server::parse(std::span<const char* const>(argv + 1, argc - 1), TARNWELL_DEV_UI_DIR);
  if (!options.has_value()) {
    std::fprintf(stderr, "tarnwell-dev: %s\n%s", options.error().c_str(),
                 dev_server::usage().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(dev_server::usage().c_str(), stdout);
    return 0;
  }

  // Ended from outside, it stops its emulators first, as the app's Quit does.
  static std::atomic<process::ProcessManager*> emulators = nullptr;
  app::end_on_signals([] {
    if (process::ProcessManager* manager = emulators.load()) {
      if (auto stopped = manager->terminate_all_processes(); !stopped) {
        logger::error(dev_server::kLogTarget, "Couldn't terminate all processes: {}",
                      debug_form::debug(stopped.error()));
      }
    }
  });
  const auto backend = app::start_backend();
  emulators = backend.state.process_manager.get();
  app::spawn_controller_server(backend.controller_state);
  gateway::Gateway gateway(backend.state);
  const auto served = dev_server::serve(*options, gateway);
  if (!served.has_value()) app::fatal("Couldn't bind dev server to port", served.error());
  return 0;
}
