#pragma once

#include "base/debug_form.hpp"

namespace tarnwell::shell {

// Why the application could not be built.
enum class ShellError {
  DisplayUnavailable,  // GTK could not open the display
};

// The variant's name.
void debug_fmt(debug_form::Formatter& f, ShellError e);

}  // namespace tarnwell::shell
