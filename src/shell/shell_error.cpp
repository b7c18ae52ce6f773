/*
 * Writes a ShellError's variant name for debug output, such as a start-up failure's.
 */
#include "shell/shell_error.hpp"

namespace tarnwell::shell {

void debug_fmt(debug_form::Formatter& f, ShellError e) {
  switch (e) {
    case ShellError::DisplayUnavailable:
      f.write("DisplayUnavailable");
      return;
  }
}

}  // namespace tarnwell::shell
