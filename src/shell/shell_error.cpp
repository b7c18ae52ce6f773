#include "shell/application/shell_error.hpp"

namespace tarnwell::shell::application {

void debug_fmt(debug_form::Formatter& f, ShellError e) {
  switch (e) {
    case ShellError::DisplayUnavailable:
      f.write("DisplayUnavailable");
      return;
  }
}

}  // namespace tarnwell::shell::application
