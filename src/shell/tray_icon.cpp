#include "shell/tray_icon.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "shell/gtk_menu.hpp"

namespace tarnwell::shell {

std::expected<std::unique_ptr<TrayIcon>, TrayIconError> TrayIcon::create(
    const TrayMenu& menu, std::function<void(std::string_view id)> on_click,
    const TrayIconOptions& options) {
  auto api = load_app_indicator(options.libraries);
  if (!api.has_value()) return std::unexpected(std::move(api.error()));
  if (auto host = probe_status_notifier_host(options.probe_timeout); !host.has_value()) {
    return std::unexpected(std::move(host.error()));
  }
  GtkWidget* gtk_menu = build_gtk_menu(menu, std::move(on_click));
  void* indicator = api->app_indicator_new(options.id.c_str(), options.icon_name.c_str(),
                                           AppIndicatorApi::kCategoryApplicationStatus);
  if (const auto themes = icon_theme_directory(options.icon_name); !themes.empty()) {
    api->app_indicator_set_icon_theme_path(indicator, themes.c_str());
  }
  api->app_indicator_set_title(indicator, options.title.c_str());
  api->app_indicator_set_menu(indicator, GTK_MENU(gtk_menu));
  api->app_indicator_set_status(indicator, AppIndicatorApi::kStatusActive);
  return std::unique_ptr<TrayIcon>(new TrayIcon(gtk_menu, indicator));
}

TrayIcon::~TrayIcon() {
  g_object_unref(indicator_);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

std::string icon_theme_directory(std::string_view icon_name) {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const auto folder = program.parent_path();
  const std::string file = std::string(icon_name) + ".png";
  for (const auto& candidate : {folder / "share" / "icons", folder / ".." / "share" / "icons"}) {
    if (std::filesystem::exists(candidate / "hicolor" / "256x256" / "apps" / file, error)) {
      return std::filesystem::weakly_canonical(candidate, error).string();
    }
  }
  return {};
}

}  // namespace tarnwell::shell
