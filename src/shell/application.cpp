#include "shell/application.hpp"

#include <cstdlib>
#include <utility>

#include "base/logger.hpp"
#include "shell/app_scheme.hpp"
#include "shell/glib_log.hpp"
#include "shell/termination.hpp"
#include "shell/web_view.hpp"
#include "shell/window_commands.hpp"

namespace tarnwell::shell {
namespace {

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

ContentFactory page_factory(Invoker invoke, std::string page_path) {
  return [invoke = std::move(invoke), page_path = std::move(page_path)](GtkWindow* window,
                                                                        GtkContainer* container) {
    GtkWidget* view = create_web_view(invoke, window);
    gtk_box_pack_start(GTK_BOX(container), view, TRUE, TRUE, 0);
    load_page(WEBKIT_WEB_VIEW(view), page_path);
  };
}

}  // namespace

Application::Application(commands::State state, Config config)
    : state_(std::move(state)), config_(std::move(config)) {}

// The process outlives the application in tests: the termination handlers must not call it.
Application::~Application() { install_termination_handlers({}); }

std::expected<std::unique_ptr<Application>, ShellError> Application::build(commands::State state,
                                                                           Config config) {
  route_glib_log();
  g_set_prgname("tarnwell");
  // GDK would otherwise load the OpenGL driver at start just to choose visuals, which on its
  // own costs about 30 MB for an app that mostly sits in the tray. The web view draws without
  // GDK's GL. A value the user set is kept.
  g_setenv("GDK_GL", "disable", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(ShellError::DisplayUnavailable);

  std::unique_ptr<Application> app(new Application(std::move(state), std::move(config)));
  Application* self = app.get();

  auto tray = TrayIcon::create(
      self->config_.tray_menu,
      [self](std::string_view id) {
        if (self->config_.on_tray_event)
          self->config_.on_tray_event(*self, TrayEvent{std::string(id)});
      },
      self->config_.tray);
  if (tray.has_value()) {
    self->tray_ = std::move(*tray);
  } else {
    logger::warn("tarnwell::system_tray",
                 "Couldn't show the tray icon, the main window is shown instead: {}",
                 debug_form::debug(tray.error()));
  }

  const WindowSettings& settings = self->config_.window;
  Invoker invoke = with_window_commands(self->config_.invoke, [self] {
    if (self->window_) (void)self->window_->request_close();
  });
  self->window_ = std::make_unique<Window>(
      settings, page_factory(std::move(invoke), settings.page_path),
      [self](const WindowEvent& event) {
        return self->config_.on_window_event ? self->config_.on_window_event(*self, event)
                                             : EventHandling::Default;
      },
      // Closing the only window ends the application.
      [self] { self->quit(0); });
  set_icon(self->window_->gtk_window());
  if (self->tray_ == nullptr) {
    // Without a tray the window is the app's only handle: the desktop's own frame lets the user
    // move and close it.
    (void)self->window_->set_decorated(true);
    (void)self->window_->center();
  }
  install_termination_handlers([self] { self->quit(0); });

  if (self->config_.setup) self->config_.setup(*self);

  if (settings.visible_at_start || self->tray_ == nullptr) (void)self->window_->show();
  return app;
}

Window* Application::get_window(std::string_view label) {
  return window_ && window_->label() == label ? window_.get() : nullptr;
}

void Application::run() {
  gtk_main();
  quit(0);
}

void Application::quit(int status) {
  if (!quitting_) {
    quitting_ = true;
    if (config_.before_exit) config_.before_exit(*this);
  }
  exit(status);
}

void Application::exit(int status) { std::_Exit(status); }

}  // namespace tarnwell::shell
