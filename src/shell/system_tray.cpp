#include "shell/system_tray.hpp"

#include <unistd.h>
#include <cstdlib>
#include <string>

#include "app/fatal.hpp"
#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "process/process_manager.hpp"

namespace tarnwell::shell {
namespace {

constexpr std::string_view kTarget = "tarnwell::system_tray";

// The window lives for the whole run, so its absence is a broken invariant, not an input error.
shell::Window& main_window(shell::Application& app) {
  shell::Window* window = app.get_window(kMainWindowLabel);
  if (window == nullptr) {
    constexpr std::string_view kMessage = "Couldn't not get the main window.\n";
    logger::error(kTarget, "{}", kMessage.substr(0, kMessage.size() - 1));
    (void)!::write(STDERR_FILENO, kMessage.data(), kMessage.size());
    std::_Exit(app::kFatalExitStatus);
  }
  return *window;
}

// Top-right corner of the window's monitor.
void place(shell::Window& window) {
  const auto monitor = window.current_monitor();
  const auto size = window.outer_size();
  if (!monitor.has_value() || !size.has_value()) {
    const auto error = monitor.has_value() ? size.error() : monitor.error();
    logger::error(kTarget, "Couldn't place the main window: {}", debug_form::debug(error));
    return;
  }
  if (auto moved = window.set_position(monitor->x + monitor->width - size->width, monitor->y);
      !moved.has_value()) {
    logger::error(kTarget, "Couldn't place the main window: {}", debug_form::debug(moved.error()));
  }
}

void hide(shell::Window& window) {
  if (auto hidden = window.hide(); !hidden.has_value()) {
    app::fatal("Couldn't hide the main window", debug_form::debug(hidden.error()));
  }
}

}  // namespace

shell::WindowSettings main_window_settings() {
  shell::WindowSettings settings;
  settings.label = std::string(kMainWindowLabel);
  settings.title = "tarnwell";
  settings.width = 550;
  settings.height = 400;
  settings.resizable = false;
  settings.decorated = false;
  settings.visible_at_start = false;
  settings.skip_taskbar = false;
  settings.page_path = "/";
  return settings;
}

shell::TrayMenu create_tray_menu() {
  return shell::TrayMenu{{
      MenuItem{"show", "Show", std::nullopt},
      MenuItem{"hide", "Hide", std::nullopt},
      Separator{},
      MenuItem{"quit", "Quit", "Cmd+Q"},
  }};
}

void system_tray_event_handler(shell::Application& app, const shell::TrayEvent& event) {
  if (event.id == "quit") app.quit(0);
  if (event.id == "hide") {
    hide(main_window(app));
  } else if (event.id == "show") {
    shell::Window& window = main_window(app);
    place(window);
    if (auto shown = window.show(); !shown.has_value()) {
      app::fatal("Couldn't show the main window", debug_form::debug(shown.error()));
    }
  }
}

shell::EventHandling window_event_handler(shell::Application& app,
                                          const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested || event.label != kMainWindowLabel ||
      app.tray_icon() == nullptr) {
    return shell::EventHandling::Default;
  }
  hide(main_window(app));
  return shell::EventHandling::PreventDefault;
}

// Quitting goes on whatever happens here: the error is logged, and emulators not reached stay.
void stop_emulators(shell::Application& app) {
  if (!app.state().process_manager) return;
  if (auto stopped = app.state().process_manager->terminate_all_processes(); !stopped.has_value()) {
    logger::error(kTarget, "Couldn't terminate all processes: {}",
                  debug_form::debug(stopped.error()));
  }
}

}  // namespace tarnwell::shell
