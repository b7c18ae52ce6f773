/*
 * Turns the desktop's tray state into one check outcome in two steps: a blocking question on the
 * session bus, then a mapping of the answer that touches nothing else. Failures travel as the text
 * alternative of the answer, so they reach the outcome as the warning's detail.
 */
#include "process/tray_host_check.hpp"

#include <gio/gio.h>

#include "base/session_bus.hpp"

namespace tarnwell::process {
namespace {

// Takes over the error: the message is copied before the free, so the caller's pointer is dead
// afterwards. Null is accepted.
std::string taken(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return message;
}

}  // namespace

TrayHostAnswer ask_tray_host(std::chrono::milliseconds timeout) {
  // Must come before g_bus_get_sync, which may try to launch a bus when it finds no address.
  if (!session_bus::known()) return std::string("no session bus");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return taken(error);
  // No auto-start: a watcher that is not running shows nothing now.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()),
      nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) return taken(error);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // "(v)" fixes the reply's outer shape but not the type inside, so a value that is not a boolean
  // counts as no host.
  const bool registered =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

check::Outcome check_tray_host(const TrayHostAnswer& answer) {
  constexpr const char* kName = "tray host";
  constexpr const char* kFix =
      "Run a desktop with a system tray (StatusNotifier host); until then the window shows";
  if (const bool* registered = std::get_if<bool>(&answer)) {
    if (*registered) return {kName, check::Status::Ok, "StatusNotifier host present", "", {}};
    return {kName, check::Status::Warning, "no StatusNotifier host registered", kFix, {}};
  }
  return {kName, check::Status::Warning, std::get<std::string>(answer), kFix, {}};
}

}  // namespace tarnwell::process
