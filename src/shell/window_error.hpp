#pragma once

#include "base/debug_form.hpp"

namespace tarnwell::shell {

// Why a window operation could not be done.
enum class WindowError {
  Destroyed,  // the window was closed and no longer exists
  NoMonitor,  // the display reports no monitor for the window
};

// The variant's name.
void debug_fmt(debug_form::Formatter& f, WindowError e);

}  // namespace tarnwell::shell
