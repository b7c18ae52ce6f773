/*
 * Joins the tray icon, the main window and its web view into one application on GTK's main loop.
 * `build` creates the parts and wires their events to the configured hooks; from then on each
 * report about the tray decides whether the window must stand in for the icon and whether it needs
 * a frame. Closing the window, a termination request and the end of the main loop all lead to
 * `quit`, which runs the exit hook once and ends the process.
 */
#include "shell/application.hpp"

#include <cstdlib>
#include <utility>
#include <variant>

#include <gdk/gdkwayland.h>

#include "base/logger.hpp"
#include "shell/accelerator.hpp"
#include "shell/app_scheme.hpp"
#include "shell/gtk_start.hpp"
#include "shell/termination.hpp"
#include "shell/web_view.hpp"
#include "shell/window_commands.hpp"

namespace tarnwell::shell {
namespace {

constexpr std::string_view kTrayTarget = "tarnwell::system_tray";

// The icon is optional: a missing or undecodable image leaves the window without one and reports
// nothing.
void set_icon(GtkWindow* window) {
  GBytes* bytes = bundle_lookup("icons/icon.png");
  if (bytes == nullptr) return;
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

struct AcceleratorTarget {
  std::function<void()> run;
};

gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  static_cast<AcceleratorTarget*>(data)->run();
  // TRUE tells GTK the key is handled, so it is not passed on.
  return TRUE;
}

}  // namespace

Application::Application(commands::State state, Config config)
    : state_(std::move(state)), config_(std::move(config)) {}

// The process outlives the application in tests: the termination handlers must not call it.
Application::~Application() { install_termination_handlers({}); }

std::expected<std::unique_ptr<Application>, ShellError> Application::build(commands::State state,
                                                                           Config config) {
  if (auto started = start_gtk(); !started) return std::unexpected(started.error());

  std::unique_ptr<Application> app(new Application(std::move(state), std::move(config)));
  // The callbacks below keep this raw pointer. It stays valid when `app` is returned, as only the
  // ownership moves and not the object.
  Application* self = app.get();

  const auto tray_event = [self](TrayEvent event) {
    if (self->config_.on_tray_event) self->config_.on_tray_event(*self, event);
  };
  auto tray = TrayIcon::create(
      self->config_.tray_menu,
      TrayIconHandlers{
          [tray_event](std::string_view id) { tray_event(TrayEvent{std::string(id)}); },
          [tray_event](IconClick click) {
            // The click's numeric value is the index, so the entries must keep the order of
            // IconClick, and a new kind of click needs an entry here.
            constexpr TrayEvent::Kind kKinds[] = {TrayEvent::Kind::Activate,
                                                  TrayEvent::Kind::SecondaryActivate,
                                                  TrayEvent::Kind::ContextMenu};
            tray_event(TrayEvent{"", kKinds[static_cast<int>(click)]});
          },
          [self](const std::expected<void, TrayIconError>& shown) { self->tray_changed(shown); }},
      self->config_.tray);

  const WindowSettings& settings = self->config_.window;
  Invoker invoke = with_window_commands(self->config_.invoke, [self] {
    if (self->window_) (void)self->window_->request_close();
  });
  // Reads the frame state through `window_`, so it must not run before the assignment below has
  // finished.
  ContentFactory page = [self, invoke = std::move(invoke), path = settings.page_path](
                            GtkWindow* window, GtkContainer* container) {
    GtkWidget* view = create_web_view(invoke, window);
    set_window_frame(WEBKIT_WEB_VIEW(view), self->window_->decorated());
    gtk_box_pack_start(GTK_BOX(container), view, TRUE, TRUE, 0);
    load_page(WEBKIT_WEB_VIEW(view), path);
  };
  self->window_ = std::make_unique<Window>(
      settings, std::move(page),
      [self](const WindowEvent& event) {
        // Hiding is the moment when a frame that is no longer needed can go, so this runs ahead of
        // the configured hook.
        if (event.kind == WindowEvent::Kind::Hidden) self->apply_frame();
        return self->config_.on_window_event ? self->config_.on_window_event(*self, event)
                                             : EventHandling::Default;
      },
      // Closing the only window ends the application.
      [self] { self->quit(0); });
  set_icon(self->window_->gtk_window());
  self->add_accelerators();
  self->apply_frame();
  install_termination_handlers([self] { self->quit(0); });

  if (tray.has_value()) {
    self->tray_ = std::move(*tray);
  } else {
    // Reported only now because tray_changed uses `window_`, which did not exist when the tray was
    // created. A created icon reports through its own handler instead.
    self->tray_changed(std::unexpected(tray.error()));
  }

  // The window and any tray icon are in place by now, but the start-up show is still to come.
  // After a failed tray the window may already be visible.
  if (self->config_.setup) self->config_.setup(*self);

  if (settings.visible_at_start) (void)self->window_->show();
  return app;
}

bool Application::on_wayland() const { return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()); }

void Application::tray_changed(const std::expected<void, TrayIconError>& shown) {
  const bool first = !tray_answered_;
  tray_answered_ = true;
  if (shown.has_value()) {
    if (!first) logger::info(kTrayTarget, "A tray shows the icon now");
    if (shown_for_lack_of_tray_ && window_->is_visible() && !window_->touched()) {
      (void)window_->hide();
    }
    shown_for_lack_of_tray_ = false;
    // Comes after the hide, as a visible window would keep its frame.
    apply_frame();
    return;
  }
  const std::string why = debug_form::debug(shown.error());
  if (first) {
    logger::warn(kTrayTarget, "Couldn't show the tray icon, the main window is shown instead: {}",
                 why);
  } else {
    logger::warn(kTrayTarget,
                 "The tray no longer shows the icon, the main window is shown instead: {}", why);
  }
  // Comes before the show, so the window appears with its frame already on.
  apply_frame();
  if (window_->is_visible()) return;
  (void)window_->center();
  (void)window_->show();
  shown_for_lack_of_tray_ = true;
}

// A frame is added at once (the window must be reachable), and taken away only from a hidden
// window, which then shows without it.
void Application::apply_frame() {
  if (window_ == nullptr || window_->gtk_window() == nullptr) return;
  // Wayland windows are framed in every case, others only while no tray shows the icon. If a tray
  // appears while a framed window is open elsewhere, `framed` is false but the window is visible,
  // so the change waits for the Hidden event.
  const bool framed = on_wayland() || !tray_shown();
  if (framed != window_->decorated() && (framed || !window_->is_visible())) {
    (void)window_->set_decorated(framed);
  }
  // The page is told the frame the window really has, which differs from `framed` while a removal
  // is waiting.
  if (GtkWidget* view = window_->content()) {
    set_window_frame(WEBKIT_WEB_VIEW(view), window_->decorated());
  }
}

// The menu's keys work in the window as well, as its labels promise.
void Application::add_accelerators() {
  GtkAccelGroup* group = gtk_accel_group_new();
  for (const auto& entry : config_.tray_menu.entries) {
    const auto* item = std::get_if<MenuItem>(&entry);
    if (item == nullptr || !item->accelerator) continue;
    const auto accelerator = parse_accelerator(*item->accelerator);
    // Unreadable text costs this entry its key in the window; the remaining entries are still
    // added.
    if (!accelerator) continue;
    auto* target = new AcceleratorTarget{[this, id = item->id] {
      if (config_.on_tray_event) config_.on_tray_event(*this, TrayEvent{id});
    }};
    // The closure owns `target` and deletes it when it is finalized. The accelerator group takes
    // over the closure's floating reference, so it is not released here.
    GClosure* closure = g_cclosure_new(
        G_CALLBACK(on_accelerator), target,
        [](gpointer data, GClosure*) { delete static_cast<AcceleratorTarget*>(data); });
    gtk_accel_group_connect(group, accelerator->key, accelerator->modifiers, GTK_ACCEL_VISIBLE,
                            closure);
  }
  gtk_window_add_accel_group(window_->gtk_window(), group);
  // The window holds its own reference to the group, so this one can go.
  g_object_unref(group);
}

Window* Application::get_window(std::string_view label) {
  return window_ && window_->label() == label ? window_.get() : nullptr;
}

void Application::activate() {
  shown_for_lack_of_tray_ = false;
  if (config_.on_activate) config_.on_activate(*this);
}

void Application::run() {
  gtk_main();
  // Does not return, so nothing after a call to `run` is executed.
  quit(0);
}

void Application::quit(int status) {
  if (!quitting_) {
    // Set before the hook runs: if the hook calls `quit` itself, that call skips the hook and
    // exits at once with its own status.
    quitting_ = true;
    if (config_.before_exit) config_.before_exit(*this);
  }
  exit(status);
}

// _Exit runs no destructors and no atexit handlers, so work that must be finished before the end
// belongs in `before_exit`. Calling this directly skips that hook too.
void Application::exit(int status) { std::_Exit(status); }

}  // namespace tarnwell::shell
