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
// Runs when another start of the program hands over to this one.
using ActivateHook = std::function<void(Application& app)>;
// Runs once, on the main thread, before the process ends.
using ExitHook = std::function<void(Application& app)>;

// What the program hands the shell.
struct Config {
  WindowSettings window;
  TrayMenu tray_menu;
  TrayEventHook on_tray_event;
  WindowEventHook on_window_event;
  ActivateHook on_activate;
  ExitHook before_exit;
  Invoker invoke;
  SetupHook setup;
  TrayIconOptions tray;
};

// The running shell. Main thread only; one per process at a time.
class Application {
 public:
  // Builds, in this order: GTK (see `start_gtk`), the tray icon, the window (hidden when so
  // set, with its page loaded only when first shown, and the tray menu's accelerators working
  // in it), the handlers that end the application on SIGTERM, SIGINT, SIGHUP and a lost X11 or
  // Wayland display (as `quit(0)`), and the set-up hook. The page's "close_window" command asks
  // the window to close as the desktop does. Fails with `DisplayUnavailable` without a display.
  //
  // The tray is followed for the whole run. While no host shows the icon (none at start, or the
  // one there was went away) the window is the app's only handle: it is shown, centred, with
  // the desktop's frame, and a warning says why under `tarnwell::system_tray`. When a host
  // shows the icon and the window is still open only for the lack of it, untouched by the user,
  // it is hidden to the tray. On X11 the window has no frame while the icon shows; on Wayland,
  // where the app cannot place itself by the tray, it always has one. The page learns which:
  // its document element carries data-window-frame="desktop" while the frame has a close
  // control of its own.
  static std::expected<std::unique_ptr<Application>, ShellError> build(commands::State state,
                                                                       Config config);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The window with this label, or null.
  Window* get_window(std::string_view label);
  // The program's state, as handed to `build`.
  const commands::State& state() const { return state_; }
  // The tray icon, or null when the session bus has no room for one.
  TrayIcon* tray_icon() const { return tray_.get(); }
  // Whether a tray host shows the icon now.
  bool tray_shown() const { return tray_ != nullptr && tray_->shown(); }
  // Whether the display is a Wayland compositor's (else X11's).
  bool on_wayland() const;

  // What another start of the program asks: the activate hook.
  void activate();
  // Runs the event loop. The process ends as `quit(0)` when the window is destroyed.
  [[noreturn]] void run();
  // Ends the process with `status` after the exit hook has run (once, even when called again
  // from inside it). Every way the application ends goes through here.
  [[noreturn]] void quit(int status);
  // Ends the process at once with `status`; nothing else runs.
  [[noreturn]] void exit(int status);

 private:
  Application(commands::State state, Config config);
  void tray_changed(const std::expected<void, TrayIconError>& shown);
  void apply_frame();
  void add_accelerators();

  commands::State state_;
  Config config_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<Window> window_;
  bool tray_answered_ = false;
  // The window is open because no tray showed the icon, not because the user asked.
  bool shown_for_lack_of_tray_ = false;
  bool quitting_ = false;
};

}  // namespace tarnwell::shell
