#include <cstdio>
#include <span>

#include "controller/server/server.hpp"
#include "dev_server/dev_server.hpp"
#include "dev_server/options/options.hpp"
#include "gateway/gateway.hpp"
#include "startup/startup.hpp"

// tarnwell-dev: the app's back end without the desktop shell, for working on the front end in a
// browser. Never installed.
int main(int argc, char** argv) {
  using namespace tarnwell;
  const auto options = dev_server::options::parse(std::span<const char* const>(argv + 1, argc - 1),
                                                  TARNWELL_DEV_UI_DIR);
  if (!options.has_value()) {
    std::fprintf(stderr, "tarnwell-dev: %s\n%s", options.error().c_str(),
                 dev_server::options::usage().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(dev_server::options::usage().c_str(), stdout);
    return 0;
  }

  const auto backend = startup::start_backend();
  controller::server::spawn_controller_server(backend.controller_state);
  gateway::Gateway gateway(backend.state);
  const auto served = dev_server::serve(*options, gateway);
  if (!served.has_value()) startup::fatal("Couldn't bind dev server to port", served.error());
  return 0;
}
