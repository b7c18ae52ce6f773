#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "shell/app_indicator.hpp"
#include "shell/status_notifier.hpp"
#include "shell/tray_icon_error.hpp"
#include "shell/tray_menu.hpp"

namespace tarnwell::shell {

struct TrayIconOptions {
  std::string id = "tarnwell";
  std::string title = "tarnwell";
  // A theme icon name; the theme folder installed beside the program is searched too.
  std::string icon_name = "tarnwell";
  std::vector<std::string> libraries = kIndicatorLibraries;
  std::chrono::milliseconds probe_timeout = kHostProbeTimeout;
};

// The application's icon in the desktop's tray (a StatusNotifier indicator) with its menu.
// Main thread only. The icon disappears when the object is destroyed.
class TrayIcon {
 public:
  // Shows the icon with `menu`; menu clicks call `on_click` with the item's id. Fails when no
  // indicator library loads or when nothing on the desktop would show the icon.
  static std::expected<std::unique_ptr<TrayIcon>, TrayIconError> create(
      const TrayMenu& menu, std::function<void(std::string_view id)> on_click,
      const TrayIconOptions& options = {});
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The menu shown by the icon.
  GtkMenu* menu() const { return GTK_MENU(menu_); }

 private:
  TrayIcon(GtkWidget* menu, void* indicator) : menu_(menu), indicator_(indicator) {}
  GtkWidget* menu_;
  void* indicator_;
};

// The icon theme folder beside the running program (share/icons in the build tree,
// ../share/icons when installed) that holds the icon `icon_name`, or empty when there is none.
std::string icon_theme_directory(std::string_view icon_name);

}  // namespace tarnwell::shell
