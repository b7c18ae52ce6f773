#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "shell/dbus_menu.hpp"
#include "shell/tray_icon_error.hpp"
#include "shell/tray_menu.hpp"

namespace tarnwell::shell {

// How long the desktop may take to say whether it shows the icon before the answer counts as no.
inline constexpr std::chrono::milliseconds kTrayAnswerTimeout{2000};

struct TrayIconOptions {
  std::string id = "tarnwell";
  std::string title = "Tarnwell";
  // A theme icon name; the theme folder installed beside the program is offered too, and the
  // bundled image goes along as pixels for hosts that find no theme icon.
  std::string icon_name = "tarnwell";
  std::chrono::milliseconds answer_timeout = kTrayAnswerTimeout;
};

// A click on the icon itself, as the host reports it: mostly the left button (Activate), the
// middle one (SecondaryActivate), and the right one where the host draws no menu (ContextMenu).
enum class IconClick { Activate, SecondaryActivate, ContextMenu };

// Where the icon's events go, all on the main loop.
struct TrayIconHandlers {
  std::function<void(std::string_view id)> on_menu_click;
  std::function<void(IconClick click)> on_icon_click;
  // Whether a host shows the icon: called with the first answer and then on every change, with
  // why not when not.
  std::function<void(const std::expected<void, TrayIconError>& shown)> on_shown;
};

// The application's icon in the desktop's tray: a StatusNotifierItem with its menu exported
// over the session bus, registered with the StatusNotifier watcher whenever one runs. The bus is
// watched for the watcher for the icon's whole life, so a tray that starts later, restarts or
// goes away is followed. Main thread only. The icon disappears when the object is destroyed.
class TrayIcon {
 public:
  // Exports the icon and its menu and starts watching for the watcher. The first answer comes
  // through `on_shown` once the main loop runs, after `answer_timeout` at the latest (counted
  // as NoStatusNotifierHost). Fails with `NoSessionBus` without a session bus and `BusRefused`
  // when the bus refuses the icon's name or objects.
  static std::expected<std::unique_ptr<TrayIcon>, TrayIconError> create(
      const TrayMenu& menu, TrayIconHandlers handlers, const TrayIconOptions& options = {});
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Whether a host shows the icon now, as last reported to `on_shown`.
  bool shown() const { return shown_; }
  // The icon's menu.
  DBusMenu& menu() { return *menu_; }
  // The bus name the icon is registered under.
  const std::string& bus_name() const { return bus_name_; }

 private:
  TrayIcon(GDBusConnection* bus, TrayIconHandlers handlers, TrayIconOptions options);
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self);
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError**, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_host_answer(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_host_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant*, gpointer self);
  static gboolean on_answer_timeout(gpointer self);
  void ask_host();
  void report(std::expected<void, TrayIconError> shown);

  GDBusConnection* bus_;
  TrayIconHandlers handlers_;
  TrayIconOptions options_;
  std::unique_ptr<DBusMenu> menu_;
  std::string bus_name_;
  std::string theme_path_;
  GVariant* pixmaps_ = nullptr;
  guint item_registration_ = 0;
  guint name_owner_ = 0;
  guint watch_ = 0;
  guint host_signals_ = 0;
  guint answer_timeout_ = 0;
  // Cancelled when the watcher goes away or the icon ends: late answers are dropped.
  GCancellable* watcher_calls_ = nullptr;
  bool answered_ = false;
  bool shown_ = false;
};

// The icon theme folder beside the running program (share/icons in the build tree,
// ../share/icons when installed) that holds the icon `icon_name`, or empty when there is none.
std::string icon_theme_directory(std::string_view icon_name);

}  // namespace tarnwell::shell
