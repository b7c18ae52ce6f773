#pragma once

#include <string>

#include "base/debug_form.hpp"

namespace tarnwell::shell {

// Why the tray icon cannot be shown. `detail` is the system's own explanation.
struct TrayIconError {
  enum class Kind {
    LibraryUnavailable,    // neither indicator library could be loaded
    SymbolMissing,         // a loaded indicator library lacks a function (detail: its name)
    NoStatusNotifierHost,  // the desktop has nothing that shows indicators
  };
  Kind kind;
  std::string detail;
};

// `LibraryUnavailable("libappindicator3.so.1: cannot open shared object file ...")`.
void debug_fmt(debug_form::Formatter& f, const TrayIconError& e);

}  // namespace tarnwell::shell
