#include "shell/unique_application.hpp"

#include <utility>

#include "base/logger.hpp"
#include "base/session_bus.hpp"
#include "shell/gtk_start.hpp"

namespace tarnwell::shell {

namespace {

// Whether the process that holds `id` answers: one that is ending still holds the name until the
// bus has seen it go.
bool answers(GApplication* app, const std::string& id) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  const char* path = g_application_get_dbus_object_path(app);
  if (bus == nullptr || path == nullptr) return true;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, id.c_str(), g_application_get_dbus_object_path(app), "org.freedesktop.DBus.Peer", "Ping",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  return reply != nullptr;
}

}  // namespace

std::expected<std::unique_ptr<UniqueApplication>, ShellError> UniqueApplication::claim(
    const std::string& id) {
  // The application's own start-up would end the process without a display; asked first, it is
  // an error to report.
  if (auto started = start_gtk(); !started) return std::unexpected(started.error());
  const auto flags = session_bus::known() ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  constexpr int kAttempts = 20;
  for (int attempt = 1;; ++attempt) {
    std::unique_ptr<UniqueApplication> unique(
        new UniqueApplication(gtk_application_new(id.c_str(), flags)));
    g_signal_connect(unique->app_, "activate", G_CALLBACK(on_activate_signal), unique.get());
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(unique->app_), nullptr, &error)) {
      // Registration fails only on a broken bus; this start then runs as an instance of its own.
      logger::warn("tarnwell::shell", "Couldn't register {} on the session bus: {}", id,
                   error->message);
      g_error_free(error);
      return unique;
    }
    if (!unique->is_remote() || attempt == kAttempts || answers(G_APPLICATION(unique->app_), id)) {
      return unique;
    }
    // The running one is ending: its name is free in a moment.
    g_usleep(100'000);
  }
}

UniqueApplication::~UniqueApplication() {
  g_signal_handlers_disconnect_by_data(app_, this);
  g_object_unref(app_);
}

bool UniqueApplication::is_remote() const {
  return g_application_get_is_registered(G_APPLICATION(app_)) &&
         g_application_get_is_remote(G_APPLICATION(app_));
}

void UniqueApplication::activate_remote() {
  g_application_activate(G_APPLICATION(app_));
  // The request is queued on the connection; it must be on the bus before the process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

void UniqueApplication::serve(std::function<void()> on_activate) {
  on_activate_ = std::move(on_activate);
  if (std::exchange(activation_pending_, false) && on_activate_) on_activate_();
}

// A start that comes while this one is still starting is answered once it serves.
void UniqueApplication::on_activate_signal(GApplication*, gpointer self) {
  auto* unique = static_cast<UniqueApplication*>(self);
  if (unique->on_activate_) {
    unique->on_activate_();
  } else {
    unique->activation_pending_ = true;
  }
}

}  // namespace tarnwell::shell
