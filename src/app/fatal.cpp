#include "app/fatal.hpp"

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace tarnwell::app {
namespace {

std::atomic<FailurePresenter> presenter{nullptr};

}  // namespace

void set_failure_presenter(FailurePresenter shown_by) { presenter = shown_by; }

void fatal(std::string_view message, std::string_view error_debug_form, std::string_view fix) {
  std::string text = fmt::format("{}: {}\n", message, error_debug_form);
  if (!fix.empty()) text += fmt::format("{}\n", fix);
  // Written first: a presenter that cannot show anything must not hide the failure.
  (void)!::write(STDERR_FILENO, text.data(), text.size());
  if (const auto show = presenter.load()) show(message, error_debug_form, fix);
  std::_Exit(kFatalExitStatus);
}

}  // namespace tarnwell::app
