/*
 * Builds the error values of the process manager and executor and writes their debug form. The
 * private constructor leaves the factories as the way to make one from values; each fills just the
 * fields its kind carries, and `cause` and `debug_fmt` rely on that.
 */
#include "process/process_manager_error.hpp"

namespace tarnwell::process {

ProcessManagerError ProcessManagerError::process_already_running(
    config::CreatableInterface interface) {
  return {Kind::ProcessAlreadyRunning, interface, {}};
}

ProcessManagerError ProcessManagerError::process_not_running(config::CreatableInterface interface) {
  return {Kind::ProcessNotRunning, interface, {}};
}

ProcessManagerError ProcessManagerError::io_error(std::error_code error) {
  return {Kind::IoError, std::nullopt, error};
}

ProcessManagerError ProcessManagerError::interface_emulation_error(
    std::string status, std::vector<std::string> output) {
  return {Kind::InterfaceEmulationError, std::nullopt, {}, std::move(status), std::move(output)};
}

ProcessManagerError ProcessManagerError::emulator_ended(std::string status,
                                                        std::vector<std::string> output) {
  return {Kind::EmulatorEnded, std::nullopt, {}, std::move(status), std::move(output)};
}

// The kind decides, not the value of `io_`: the other kinds hold a default error code, which would
// read as success.
std::optional<std::error_code> ProcessManagerError::cause() const {
  if (kind_ == Kind::IoError) return io_;
  return std::nullopt;
}

void debug_fmt(debug_form::Formatter& f, const ProcessManagerError& e) {
  // The dereferences hold because the factories of those kinds set the optional. There is no
  // default case, so a new kind writes nothing until it gets one here.
  switch (e.kind()) {
    case ProcessManagerError::Kind::ProcessAlreadyRunning:
      debug_form::TupleBuilder(f, "ProcessAlreadyRunning").field(*e.interface()).finish();
      break;
    case ProcessManagerError::Kind::ProcessNotRunning:
      debug_form::TupleBuilder(f, "ProcessNotRunning").field(*e.interface()).finish();
      break;
    case ProcessManagerError::Kind::IoError:
      debug_form::TupleBuilder(f, "IoError").field(*e.cause()).finish();
      break;
    case ProcessManagerError::Kind::InterfaceEmulationError:
      f.write("InterfaceEmulationError");
      break;
    case ProcessManagerError::Kind::EmulatorEnded:
      debug_form::TupleBuilder(f, "EmulatorEnded").field(e.status()).finish();
      break;
  }
}

}  // namespace tarnwell::process
