#include "shell/system_tray.hpp"

#include <unistd.h>
#include <cstdlib>
#include <string>

#include <gdk/gdkwayland.h>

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

// Where a window may be put: by the tray on X11, by the compositor on Wayland (which lets no
// window place itself). Said once in the log.
void place(shell::Application& app, shell::Window& window) {
  static bool told = false;
  if (app.on_wayland()) {
    if (!told) {
      const bool server_frame = gdk_wayland_display_prefers_ssd(gdk_display_get_default());
      logger::info(kTarget, "Wayland: the compositor places the main window, with {} frame",
                   server_frame ? "the compositor's" : "GTK's");
    }
    told = true;
    return;
  }
  // Without the tray the window stays where the desktop put it, centred at first.
  if (!app.tray_shown()) return;
  if (!told) logger::info(kTarget, "X11: the main window is placed at the top-right corner");
  told = true;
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

void show(shell::Application& app) {
  shell::Window& window = main_window(app);
  place(app, window);
  if (auto shown = window.show(); !shown.has_value()) {
    app::fatal("Couldn't show the main window", debug_form::debug(shown.error()));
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
  settings.title = "Tarnwell";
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
      MenuItem{"show", "Show", std::nullopt, true},
      MenuItem{"hide", "Hide", std::nullopt, false},
      Separator{},
      MenuItem{"quit", "Quit", "Cmd+Q", true},
  }};
}

void system_tray_event_handler(shell::Application& app, const shell::TrayEvent& event) {
  using Kind = shell::TrayEvent::Kind;
  switch (event.kind) {
    case Kind::Activate:
    case Kind::SecondaryActivate:
      if (main_window(app).is_visible()) {
        hide(main_window(app));
      } else {
        show(app);
      }
      return;
    case Kind::ContextMenu:
      // A host that draws no menu: the window, with Ctrl+Q, is the way to everything.
      show(app);
      return;
    case Kind::MenuItem:
      break;
  }
  if (event.id == "quit") app.quit(0);
  if (event.id == "hide") {
    hide(main_window(app));
  } else if (event.id == "show") {
    show(app);
  }
}

shell::EventHandling window_event_handler(shell::Application& app,
                                          const shell::WindowEvent& event) {
  if (event.label != kMainWindowLabel) return shell::EventHandling::Default;
  using Kind = shell::WindowEvent::Kind;
  if ((event.kind == Kind::Shown || event.kind == Kind::Hidden) && app.tray_icon() != nullptr) {
    const bool visible = event.kind == Kind::Shown;
    app.tray_icon()->menu().set_enabled("show", !visible);
    app.tray_icon()->menu().set_enabled("hide", visible);
  }
  if (event.kind != Kind::CloseRequested || !app.tray_shown()) {
    return shell::EventHandling::Default;
  }
  hide(main_window(app));
  return shell::EventHandling::PreventDefault;
}

void show_main_window(shell::Application& app) { show(app); }

// Quitting goes on whatever happens here: the error is logged, and emulators not reached stay.
void stop_emulators(shell::Application& app) {
  if (!app.state().process_manager) return;
  if (auto stopped = app.state().process_manager->terminate_all_processes(); !stopped.has_value()) {
    logger::error(kTarget, "Couldn't terminate all processes: {}",
                  debug_form::debug(stopped.error()));
  }
}

}  // namespace tarnwell::shell
