#pragma once

#include <string_view>

namespace tarnwell::app {

// Exit status of every start-up failure.
inline constexpr int kFatalExitStatus = 101;

// Shows a fatal failure to a person besides standard error: what failed, the error's debug form
// and the fix (empty when none is known). Called on the thread that failed, right before the
// process ends.
using FailurePresenter = void (*)(std::string_view message, std::string_view error_debug_form,
                                  std::string_view fix);

// Makes `fatal` call `presenter` too (the desktop program's dialog); null for none, the default,
// which command-line runs keep.
void set_failure_presenter(FailurePresenter presenter);

// Writes `message`, ": " and `error_debug_form` to standard error, and `fix` on a line of its own
// when there is one, has the failure presenter (if any) show them, and ends the process with
// status 101. Never writes to the log, which may not exist yet.
[[noreturn]] void fatal(std::string_view message, std::string_view error_debug_form,
                        std::string_view fix = {});

}  // namespace tarnwell::app
