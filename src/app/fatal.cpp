#include "app/fatal.hpp"

#include <unistd.h>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace tarnwell::app {

void fatal(std::string_view message, std::string_view error_debug_form) {
  const std::string line = fmt::format("{}: {}\n", message, error_debug_form);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(kFatalExitStatus);
}

}  // namespace tarnwell::app
