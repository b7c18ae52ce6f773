#pragma once

#include <expected>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/tray_icon_error.hpp"

namespace tarnwell::shell {

// The indicator libraries tried, in order: Ayatana's, then the original one.
inline const std::vector<std::string> kIndicatorLibraries = {"libayatana-appindicator3.so.1",
                                                             "libappindicator3.so.1"};

// The few functions of an indicator library that the tray icon uses, loaded at run time so the
// program starts without one. The library stays loaded for the rest of the process.
struct AppIndicatorApi {
  using Indicator = void;
  Indicator* (*app_indicator_new)(const gchar* id, const gchar* icon_name, int category);
  void (*app_indicator_set_status)(Indicator* indicator, int status);
  void (*app_indicator_set_menu)(Indicator* indicator, GtkMenu* menu);
  void (*app_indicator_set_title)(Indicator* indicator, const gchar* title);
  void (*app_indicator_set_icon_theme_path)(Indicator* indicator, const gchar* path);

  static constexpr int kCategoryApplicationStatus = 0;
  static constexpr int kStatusActive = 1;
};

// Loads the first of `libraries` that opens and has every function. Fails with
// `LibraryUnavailable` when none opens, `SymbolMissing` when the one that opened lacks one.
std::expected<AppIndicatorApi, TrayIconError> load_app_indicator(
    const std::vector<std::string>& libraries = kIndicatorLibraries);

}  // namespace tarnwell::shell
