#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "commands/state.hpp"
#include "shell/events.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/shell_error.hpp"
#include "shell/tray_icon.hpp"
#include "shell/tray_menu.hpp"
#include "shell/window.hpp"

// The desktop shell: one window hosting the front end, a tray icon, and the program's hooks.
namespace tarnwell::shell {

class Application;

// Runs once, after the window exists and before the event loop.
using SetupHook = std::function<void(Application& app)>;
// Receives every tray event.
using TrayEventHook = std::function<void(Application& app, const TrayEvent& event)>;
// Receives every event of the window and says whether the shell's default follows.
using WindowEventHook = std::function<EventHandling(Application& app, const WindowEvent& event)>;
// Runs once, on the main thread, before the process ends.
using ExitHook = std::function<void(Application& app)>;

// What the program hands the shell.
struct Config {
  WindowSettings window;
  TrayMenu tray_menu;
  TrayEventHook on_tray_event;
  WindowEventHook on_window_event;
  ExitHook before_exit;
  Invoker invoke;
  SetupHook setup;
  TrayIconOptions tray;
};

// The running shell. Main thread only; one per process at a time.
class Application {
 public:
  // Builds, in this order: GLib's messages routed to the log, the GTK runtime, the tray icon,
  // the window (hidden when so set, with its page loaded only when first shown), the handlers
  // that end the application on SIGTERM, SIGINT, SIGHUP and a lost display (as `quit(0)`), and
  // the set-up hook. When the tray icon cannot be shown, a warning is logged under
  // `tarnwell::system_tray` and the window is shown at once, centred and with the desktop's
  // decorations, so it can still be reached, moved and closed. The page's "close_window"
  // command asks the window to close as the desktop does. Fails with `DisplayUnavailable` when
  // there is no display.
  static std::expected<std::unique_ptr<Application>, ShellError> build(commands::State state,
                                                                       Config config);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The window with this label, or null.
  Window* get_window(std::string_view label);
  // The program's state, as handed to `build`.
  const commands::State& state() const { return state_; }
  // The tray icon, or null when it could not be shown.
  TrayIcon* tray_icon() const { return tray_.get(); }

  // Runs the event loop. The process ends as `quit(0)` when the window is destroyed.
  [[noreturn]] void run();
  // Ends the process with `status` after the exit hook has run (once, even when called again
  // from inside it). Every way the application ends goes through here.
  [[noreturn]] void quit(int status);
  // Ends the process at once with `status`; nothing else runs.
  [[noreturn]] void exit(int status);

 private:
  Application(commands::State state, Config config);
  commands::State state_;
  Config config_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<Window> window_;
  bool quitting_ = false;
};

}  // namespace tarnwell::shell
