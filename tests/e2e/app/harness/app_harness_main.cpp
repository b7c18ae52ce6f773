#include <cstdio>
#include <filesystem>

#include "app/startup.hpp"
#include "e2e/app/harness/controller_api_check.hpp"
#include "e2e/app/harness/failed_toggle.hpp"
#include "e2e/app/harness/scenario.hpp"
#include "e2e/app/harness/user_steps.hpp"
#include "e2e/app/harness/wrong_certificate.hpp"
#include "shell/application.hpp"
#include "shell/program.hpp"
#include "shell/support/fake_watcher.hpp"
#include "shell/support/gui.hpp"
#include "shell/system_tray.hpp"

// tarnwell_e2e_app_harness HOST CA_CERTIFICATE WRONG_CERTIFICATE GARBAGE_FILE SILENT_HOST
//                          FAKES_DIR SCREENSHOT_DIR
//
// The app built in this process exactly as the program builds it, on the caller's HOME, PATH
// (the fake emulator programs) and display, with a tray on the session bus. A user opens the
// window from the tray and, in the real web engine, configures WebAuthn, PKCS#11 for "Any" and
// for "firefox", and switches PC/SC on and off again, against the communicator at HOST whose CA
// certificate is CA_CERTIFICATE; the adapters' requests to the controller API then get what was
// configured. On the "firefox" form the user also tries WRONG_CERTIFICATE, GARBAGE_FILE and the
// host SILENT_HOST, which never answers, without applying; at the end PC/SC is switched on once
// more while the fake card emulator in FAKES_DIR cannot run. Each page is saved as a PNG in
// SCREENSHOT_DIR empty, filled in and with its notification. Prints "scenario passed" and quits
// through the tray's "Quit", which ends the process; the first failed step ends it with status 1
// and says why.
namespace tarnwell::testing::e2e {
namespace {

void run(Scenario& scenario) {
  auto backend = app::start_backend();
  auto config = shell::program_config(backend);
  // A desktop with a tray, so the window starts hidden as on a user's desktop.
  FakeStatusNotifierWatcher tray_host(true);
  auto app = shell::Application::build(std::move(backend.state), std::move(config));
  if (!app.has_value()) fail(scenario, "build", "the application could not be built");
  scenario.app = std::move(*app);
  shell::Window* window = scenario.app->get_window(shell::kMainWindowLabel);
  if (window == nullptr || window->is_visible()) fail(scenario, "build", "no hidden main window");

  shell::system_tray_event_handler(*scenario.app, shell::TrayEvent{"show"});
  if (window->content() == nullptr) fail(scenario, "show", "no page in the window");
  scenario.view = WEBKIT_WEB_VIEW(window->content());
  if (!wait_for_load(scenario.view)) fail(scenario, "show", "the page did not load");

  // The window opens at "/", which leads to the WebAuthn page.
  check_start_page(scenario);
  fill_in_and_apply(
      scenario, "webauthn",
      {.toggle = true,
       .group = "Team laptops",
       .notifications = {"Interface process toggled successfully", "Configuration saved"}});

  open_page(scenario, "cryptoki", "PKCS#11", "Cryptoki");
  fill_in_and_apply(scenario, "cryptoki", {.group = "Release signing"});
  add_and_select_tool(scenario, "firefox");
  fill_in_and_apply(scenario, "cryptoki-firefox", {.group = "Team laptops"});
  add_and_remove_long_tool(scenario);
  try_wrong_certificates(scenario, "cryptoki-firefox");

  open_page(scenario, "pcsc", "PC/SC", "PC/SC");
  fill_in_and_apply(
      scenario, "pcsc",
      {.toggle = true,
       .group = "Release signing",
       .notifications = {"Interface process toggled successfully", "Configuration saved"}});
  fill_in_and_apply(
      scenario, "pcsc-off",
      {.toggle = true,
       .set_host = false,
       .group = "",
       .notifications = {"Interface process toggled successfully", "Configuration saved"}});

  try_failed_toggle(scenario, "pcsc", scenario.fakes);
  check_controller_api(scenario);

  std::printf("e2e: scenario passed\n");
  std::fflush(stdout);
  shell::system_tray_event_handler(*scenario.app, shell::TrayEvent{"quit"});
  fail(scenario, "quit", "the process is still running after \"Quit\"");
}

}  // namespace
}  // namespace tarnwell::testing::e2e

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fputs(
        "usage: tarnwell_e2e_app_harness HOST CA_CERTIFICATE WRONG_CERTIFICATE GARBAGE_FILE "
        "SILENT_HOST FAKES_DIR SCREENSHOT_DIR\n",
        stderr);
    return 2;
  }
  tarnwell::testing::e2e::Scenario scenario;
  scenario.host = argv[1];
  scenario.ca_certificate = argv[2];
  scenario.wrong_certificate = argv[3];
  scenario.garbage_file = argv[4];
  scenario.silent_host = argv[5];
  scenario.fakes = argv[6];
  scenario.screenshots = argv[7];
  std::filesystem::create_directories(scenario.screenshots);
  tarnwell::testing::e2e::run(scenario);
}
