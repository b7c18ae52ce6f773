/*
 * Writes a tray icon error as the name of its kind with the detail as its one field; a value
 * outside the three kinds gets an empty name.
 */
#include "shell/tray_icon_error.hpp"

namespace tarnwell::shell {
namespace {

std::string_view name(TrayIconError::Kind kind) {
  switch (kind) {
    case TrayIconError::Kind::NoSessionBus:
      return "NoSessionBus";
    case TrayIconError::Kind::BusRefused:
      return "BusRefused";
    case TrayIconError::Kind::NoStatusNotifierHost:
      return "NoStatusNotifierHost";
  }
  return "";
}

}  // namespace

void debug_fmt(debug_form::Formatter& f, const TrayIconError& e) {
  debug_form::TupleBuilder(f, name(e.kind)).field(e.detail).finish();
}

}  // namespace tarnwell::shell
