/*
 * Binds an indicator library at run time and fills a table with its functions. Only a failure to
 * open moves on to the next candidate; the first library that opens settles the result, as a full
 * table or as an error naming a missing function.
 */
#include "shell/app_indicator.hpp"

#include <dlfcn.h>

namespace tarnwell::shell {
namespace {

template <class Function>
void resolve(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  // Keeps the first missing name, so the lookups can run in a row with one test at the end.
  if (function == nullptr && missing.empty()) missing = name;
}

}  // namespace

std::expected<AppIndicatorApi, TrayIconError> load_app_indicator(
    const std::vector<std::string>& libraries) {
  std::string reasons;
  for (const auto& name : libraries) {
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      if (!reasons.empty()) reasons += "; ";
      // dlerror gives the text of the latest failure, so it is read before the next dlopen.
      reasons += dlerror();
      continue;
    }
    AppIndicatorApi api{};
    std::string missing;
    resolve(library, "app_indicator_new", api.app_indicator_new, missing);
    resolve(library, "app_indicator_set_status", api.app_indicator_set_status, missing);
    resolve(library, "app_indicator_set_menu", api.app_indicator_set_menu, missing);
    resolve(library, "app_indicator_set_title", api.app_indicator_set_title, missing);
    resolve(library, "app_indicator_set_icon_theme_path", api.app_indicator_set_icon_theme_path,
            missing);
    if (!missing.empty()) {
      dlclose(library);
      return std::unexpected(
          TrayIconError{TrayIconError::Kind::SymbolMissing, name + ": " + missing});
    }
    // The handle is not closed here, since the pointers in the table are valid only while the
    // library stays mapped.
    return api;
  }
  return std::unexpected(TrayIconError{TrayIconError::Kind::LibraryUnavailable, reasons});
}

}  // namespace tarnwell::shell
