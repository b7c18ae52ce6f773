#include "shell/window.hpp"

#include <utility>

namespace tarnwell::shell {

Window::Window(WindowSettings settings, ContentFactory content, EventHook on_event,
               std::function<void()> on_destroyed)
    : settings_(std::move(settings)),
      content_factory_(std::move(content)),
      on_event_(std::move(on_event)),
      on_destroyed_(std::move(on_destroyed)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings_.title.c_str());
  gtk_window_set_decorated(window_, settings_.decorated);
  gtk_window_set_resizable(window_, settings_.resizable);
  gtk_window_set_skip_taskbar_hint(window_, settings_.skip_taskbar);
  gtk_window_set_default_size(window_, settings_.width, settings_.height);

  // A non-resizable GTK window takes its content's requested size, so the size is asked for
  // by the content's container rather than set on the window.
  container_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(container_, settings_.width, settings_.height);
  gtk_container_add(GTK_CONTAINER(window_), container_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect_after(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window_, "show", G_CALLBACK(on_shown), this);
  g_signal_connect(window_, "hide", G_CALLBACK(on_hidden), this);

  button_presses_ = gtk_gesture_multi_press_new(GTK_WIDGET(window_));
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(button_presses_), 0);
  key_presses_ = gtk_event_controller_key_new(GTK_WIDGET(window_));
  for (auto* controller : {GTK_EVENT_CONTROLLER(button_presses_), key_presses_}) {
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  }
  g_signal_connect(button_presses_, "pressed", G_CALLBACK(on_button_pressed), this);
  g_signal_connect(key_presses_, "key-pressed", G_CALLBACK(on_key_pressed), this);
}

Window::~Window() {
  if (close_source_ != 0) g_source_remove(close_source_);
  g_object_unref(button_presses_);
  g_object_unref(key_presses_);
  if (window_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

std::expected<void, WindowError> Window::show() {
  if (window_ == nullptr) return std::unexpected(WindowError::Destroyed);
  if (!content_built_) {
    content_built_ = true;
    if (content_factory_) content_factory_(window_, GTK_CONTAINER(container_));
  }
  if (!is_visible()) touched_ = false;
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  return {};
}

std::expected<void, WindowError> Window::hide() {
  if (window_ == nullptr) return std::unexpected(WindowError::Destroyed);
  // GTK keeps a tooltip that shows at the time and maps it again with the window, away from
  // the pointer. Taking the content's tooltip away closes it; the content sets its own again.
  if (GtkWidget* shown = content(); shown != nullptr && gtk_widget_get_has_tooltip(shown)) {
    gtk_widget_set_tooltip_text(shown, nullptr);
  }
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

std::expected<void, WindowError> Window::request_close() {
  if (window_ == nullptr) return std::unexpected(WindowError::Destroyed);
  if (close_source_ == 0) close_source_ = g_idle_add(on_close_idle, this);
  return {};
}

gboolean Window::on_close_idle(gpointer self) {
  auto* window = static_cast<Window*>(self);
  window->close_source_ = 0;
  // The same delete event as the desktop's close button sends.
  if (window->window_ != nullptr) gtk_window_close(window->window_);
  return G_SOURCE_REMOVE;
}

std::expected<void, WindowError> Window::set_decorated(bool decorated) {
  if (window_ == nullptr) return std::unexpected(WindowError::Destroyed);
  gtk_window_set_decorated(window_, decorated);
  restrict_frame();
  return {};
}

bool Window::decorated() const { return window_ != nullptr && gtk_window_get_decorated(window_); }

std::expected<void, WindowError> Window::center() {
  if (window_ == nullptr) return std::unexpected(WindowError::Destroyed);
  // GTK asks for the centred position itself when the window is first mapped, so a desktop
  // without a window manager shows it there too; a window shown before keeps its last position
  // unless moved.
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (!gtk_widget_get_realized(GTK_WIDGET(window_))) return {};
  const auto monitor = current_monitor();
  const auto size = outer_size();
  if (!monitor) return std::unexpected(monitor.error());
  if (!size) return std::unexpected(size.error());
  gtk_window_move(window_, monitor->x + (monitor->width - size->width) / 2,
                  monitor->y + (monitor->height - size->height) / 2);
  return {};
}

// GTK gives a decorated window every function of the desktop's frame; a window of fixed size
// has no use for maximise or resize handles. (Only X11 window managers read these hints.)
void Window::restrict_frame() const {
  if (window_ == nullptr || settings_.resizable || !gtk_window_get_decorated(window_)) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return;
  // Named one by one: not every window manager reads the "all but" form of these hints.
  gdk_window_set_functions(
      gdk_window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(
      gdk_window, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU |
                                               GDK_DECOR_MINIMIZE));
}

bool Window::is_visible() const {
  return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_));
}

std::expected<Rect, WindowError> Window::current_monitor() const {
  if (window_ == nullptr) return std::unexpected(WindowError::Destroyed);
  // The monitor is known only for a window that has its display-side counterpart.
  gtk_widget_realize(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor =
      gdk_window ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window)
                 : nullptr;
  if (monitor == nullptr) return std::unexpected(WindowError::NoMonitor);
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  return Rect{geometry.x, geometry.y, geometry.width, geometry.height};
}

std::expected<Size, WindowError> Window::outer_size() const {
  if (window_ == nullptr) return std::unexpected(WindowError::Destroyed);
  Size size;
  gtk_window_get_size(window_, &size.width, &size.height);
  return size;
}

std::expected<void, WindowError> Window::set_position(int x, int y) {
  if (window_ == nullptr) return std::unexpected(WindowError::Destroyed);
  gtk_window_move(window_, x, y);
  return {};
}

GtkWidget* Window::content() const {
  if (container_ == nullptr) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(container_));
  GtkWidget* first = children ? GTK_WIDGET(children->data) : nullptr;
  g_list_free(children);
  return first;
}

EventHandling Window::report(WindowEvent::Kind kind) const {
  return on_event_ ? on_event_(WindowEvent{settings_.label, kind}) : EventHandling::Default;
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // The default handling destroys the window.
  return static_cast<Window*>(self)->report(WindowEvent::Kind::CloseRequested) ==
         EventHandling::PreventDefault;
}

void Window::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<Window*>(self);
  window->window_ = nullptr;
  window->container_ = nullptr;
  (void)window->report(WindowEvent::Kind::Destroyed);
  if (window->on_destroyed_) window->on_destroyed_();
}

void Window::on_realize(GtkWidget*, gpointer self) { static_cast<Window*>(self)->restrict_frame(); }

void Window::on_shown(GtkWidget*, gpointer self) {
  (void)static_cast<Window*>(self)->report(WindowEvent::Kind::Shown);
}

void Window::on_hidden(GtkWidget*, gpointer self) {
  (void)static_cast<Window*>(self)->report(WindowEvent::Kind::Hidden);
}

void Window::on_button_pressed(GtkGestureMultiPress*, gint, gdouble, gdouble, gpointer self) {
  static_cast<Window*>(self)->touched_ = true;
}

gboolean Window::on_key_pressed(GtkEventControllerKey*, guint, guint, GdkModifierType,
                                gpointer self) {
  static_cast<Window*>(self)->touched_ = true;
  return FALSE;
}

gboolean Window::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  (void)static_cast<Window*>(self)->report(WindowEvent::Kind::Focused);
  return FALSE;
}

gboolean Window::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  (void)static_cast<Window*>(self)->report(WindowEvent::Kind::Unfocused);
  return FALSE;
}

}  // namespace tarnwell::shell
