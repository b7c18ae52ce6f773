#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/debug_form.hpp"
#include "config/creatable_interface.hpp"

namespace tarnwell::process {

// The error of every process-manager and executor operation. Debug form: the variant name with
// its payload in parentheses (`ProcessAlreadyRunning(Webauthn)`, `IoError(Os { ... })`,
// `EmulatorEnded("exit status: 127")`), or the bare `InterfaceEmulationError`.
class ProcessManagerError {
 public:
  enum class Kind {
    ProcessAlreadyRunning,
    ProcessNotRunning,
    IoError,
    InterfaceEmulationError,
    EmulatorEnded
  };

  // A start was asked for an interface that has an emulator (or one being started).
  static ProcessManagerError process_already_running(config::CreatableInterface interface);
  // A stop was asked for an interface that has no registered emulator.
  static ProcessManagerError process_not_running(config::CreatableInterface interface);
  // A process could not be started, signalled or waited for, or a system command not be run.
  static ProcessManagerError io_error(std::error_code error);
  // A system command that sets up or tears down the emulation ended unsuccessfully; `status`
  // says how ("exit status: 1") and `output` holds the last lines it printed; both stay out of
  // the debug form.
  static ProcessManagerError interface_emulation_error(std::string status = {},
                                                       std::vector<std::string> output = {});
  // An emulator ended right after its start; `status` says how ("exit status: 127"), `output`
  // holds the last lines it printed (out of the debug form).
  static ProcessManagerError emulator_ended(std::string status,
                                            std::vector<std::string> output = {});

  Kind kind() const { return kind_; }
  // The interface of `ProcessAlreadyRunning` and `ProcessNotRunning`; none for the others.
  std::optional<config::CreatableInterface> interface() const { return interface_; }
  // The system error of `IoError`; none for the others.
  std::optional<std::error_code> cause() const;
  // How the command of `InterfaceEmulationError` or the emulator of `EmulatorEnded` ended, when
  // known; empty otherwise.
  const std::string& status() const { return status_; }
  // The last lines the command or emulator printed; empty for the other variants.
  const std::vector<std::string>& output() const { return output_; }

  friend bool operator==(const ProcessManagerError&, const ProcessManagerError&) = default;

 private:
  ProcessManagerError(Kind kind, std::optional<config::CreatableInterface> interface,
                      std::error_code io, std::string status = {},
                      std::vector<std::string> output = {})
      : kind_(kind),
        interface_(interface),
        io_(io),
        status_(std::move(status)),
        output_(std::move(output)) {}
  Kind kind_;
  std::optional<config::CreatableInterface> interface_;
  std::error_code io_;
  std::string status_;
  std::vector<std::string> output_;
};

void debug_fmt(debug_form::Formatter& f, const ProcessManagerError& e);

}  // namespace tarnwell::process
