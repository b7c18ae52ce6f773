/*
 * Looks for a session bus through the environment and file system alone, without connecting; an
 * error during the existence check counts as absent.
 */
#include "base/session_bus.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarnwell::session_bus {

bool known() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  return runtime != nullptr &&
         std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
}

}  // namespace tarnwell::session_bus
