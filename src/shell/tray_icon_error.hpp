#pragma once

#include <string>

#include "base/debug_form.hpp"

namespace tarnwell::shell {

// Why the tray icon is not shown. `detail` is the system's own explanation.
struct TrayIconError {
  enum class Kind {
    NoSessionBus,          // there is no session bus to put the icon on
    BusRefused,            // the session bus refused the icon's name or objects
    NoStatusNotifierHost,  // nothing on the desktop shows tray icons (now)
  };
  Kind kind;
  std::string detail;
};

// `NoStatusNotifierHost("no StatusNotifier watcher on the session bus")`.
void debug_fmt(debug_form::Formatter& f, const TrayIconError& e);

}  // namespace tarnwell::shell
