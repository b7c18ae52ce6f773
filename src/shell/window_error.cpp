/*
 * Writes a WindowError into a formatter as its bare variant name, so NoMonitor becomes the text
 * NoMonitor.
 */
#include "shell/window_error.hpp"

namespace tarnwell::shell {

void debug_fmt(debug_form::Formatter& f, WindowError e) {
  switch (e) {
    case WindowError::Destroyed:
      f.write("Destroyed");
      return;
    case WindowError::NoMonitor:
      f.write("NoMonitor");
      return;
  }
}

}  // namespace tarnwell::shell
