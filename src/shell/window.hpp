#pragma once

#include <expected>
#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "shell/events.hpp"
#include "shell/window_error.hpp"
#include "shell/window_settings.hpp"

namespace tarnwell::shell {

// A rectangle in the screen's logical pixels.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

// Fills `container` with the window's content. Called once, when the window is first shown, so
// an unopened window costs no more than an empty one.
using ContentFactory = std::function<void(GtkWindow* window, GtkContainer* container)>;

// Receives every event of the window, on the main thread, and says whether the default follows.
using EventHook = std::function<EventHandling(const WindowEvent& event)>;

// A top-level window made from its settings, hidden until `show` if so set. Main thread only.
// The GTK window lives until the desktop closes it; afterwards every operation answers
// `Destroyed`.
class Window {
 public:
  // `on_destroyed` runs once, after the hook has seen the window's `Destroyed` event.
  Window(WindowSettings settings, ContentFactory content, EventHook on_event,
         std::function<void()> on_destroyed);
  // Destroys the GTK window, if it still exists, without reporting it.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return settings_.label; }

  // Makes the window visible and raises it, building its content first if it has none yet.
  // The content is kept from then on, so hiding and showing keeps the page's state. The hook
  // sees `Shown` when it was hidden.
  std::expected<void, WindowError> show();
  // Hides the window and any tooltip of its content, which would otherwise come back with it
  // at the next show. The hook sees `Hidden` when it was shown.
  std::expected<void, WindowError> hide();
  bool is_visible() const;
  // Whether the user pressed a key or a mouse button in the window since it was last shown.
  bool touched() const { return touched_; }
  // Asks the window to close as the desktop's close button does: the hook sees a close request,
  // and unless it prevents it the window is destroyed. Returns before any of this when called
  // from inside the window's content, which must not be destroyed under its own feet.
  std::expected<void, WindowError> request_close();

  // Gives the window the desktop's title bar and borders (with its close button), or takes them
  // away. A window of fixed size is offered no maximise and no resizing.
  std::expected<void, WindowError> set_decorated(bool decorated);
  bool decorated() const;
  // Puts the window at the centre of its monitor, also where no window manager places it, and
  // also when it was shown elsewhere before.
  std::expected<void, WindowError> center();

  // The monitor the window is on, or the nearest one.
  std::expected<Rect, WindowError> current_monitor() const;
  // The window's size including any frame (the main window has none).
  std::expected<Size, WindowError> outer_size() const;
  // Moves the window's top-left corner to (x, y); a hidden window appears there when shown.
  std::expected<void, WindowError> set_position(int x, int y);

  // The GTK window, or null once it is destroyed.
  GtkWindow* gtk_window() const { return window_; }
  // The content's one widget, or null before the first show.
  GtkWidget* content() const;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_close_idle(gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_shown(GtkWidget*, gpointer self);
  static void on_hidden(GtkWidget*, gpointer self);
  static void on_button_pressed(GtkGestureMultiPress*, gint, gdouble, gdouble, gpointer self);
  static gboolean on_key_pressed(GtkEventControllerKey*, guint, guint, GdkModifierType,
                                 gpointer self);
  void restrict_frame() const;
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  EventHandling report(WindowEvent::Kind kind) const;

  WindowSettings settings_;
  ContentFactory content_factory_;
  EventHook on_event_;
  std::function<void()> on_destroyed_;
  GtkWindow* window_ = nullptr;
  GtkWidget* container_ = nullptr;
  bool content_built_ = false;
  bool touched_ = false;
  guint close_source_ = 0;
  // Capture-phase watchers of the user's presses, ahead of the content's own handling.
  GtkGesture* button_presses_ = nullptr;
  GtkEventController* key_presses_ = nullptr;
};

}  // namespace tarnwell::shell
