/*
 * Pins the debug text of ProcessManagerError values by building each with its factory function and
 * comparing what debug_form::debug returns.
 */
#include "process/process_manager_error.hpp"

#include <gtest/gtest.h>

namespace tarnwell::process {
namespace {

using config::CreatableInterface;

TEST(ProcessManagerError, HasTheDebugForms) {
  // The two interface_emulation_error rows expect the same text: the exit status handed to the
  // factory doesn't show in the debug form, whereas emulator_ended prints its argument in quotes.
  const std::pair<ProcessManagerError, std::string> cases[] = {
      {ProcessManagerError::process_already_running(CreatableInterface::Webauthn),
       "ProcessAlreadyRunning(Webauthn)"},
      {ProcessManagerError::process_not_running(CreatableInterface::Pcsc),
       "ProcessNotRunning(Pcsc)"},
      {ProcessManagerError::io_error({ENOENT, std::system_category()}),
       "IoError(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })"},
      {ProcessManagerError::interface_emulation_error(), "InterfaceEmulationError"},
      {ProcessManagerError::interface_emulation_error("exit status: 1"), "InterfaceEmulationError"},
      {ProcessManagerError::emulator_ended("exit status: 127"),
       "EmulatorEnded(\"exit status: 127\")"},
  };
  for (const auto& [error, form] : cases) EXPECT_EQ(debug_form::debug(error), form);
}

}  // namespace
}  // namespace tarnwell::process
