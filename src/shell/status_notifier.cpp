#include "shell/status_notifier.hpp"

#include <string>

#include <gio/gio.h>

namespace tarnwell::shell {
namespace {

std::unexpected<TrayIconError> no_host(std::string detail) {
  return std::unexpected(
      TrayIconError{TrayIconError::Kind::NoStatusNotifierHost, std::move(detail)});
}

std::unexpected<TrayIconError> no_host(GError* error) {
  std::string detail = error->message;
  g_error_free(error);
  return no_host(std::move(detail));
}

}  // namespace

std::expected<void, TrayIconError> probe_status_notifier_host(std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return no_host(error);
  // No auto-start: a watcher that is not running shows nothing now.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()),
      nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) return no_host(error);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool registered =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  if (!registered) return no_host("no StatusNotifier host is registered");
  return {};
}

}  // namespace tarnwell::shell
