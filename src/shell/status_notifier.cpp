/*
 * Turns the tray host check's answer into success or a NoStatusNotifierHost error with a reason.
 */
#include "shell/status_notifier.hpp"

#include <string>
#include <variant>

#include "process/tray_host_check.hpp"

namespace tarnwell::shell {
namespace {

std::unexpected<TrayIconError> no_host(std::string detail) {
  return std::unexpected(
      TrayIconError{TrayIconError::Kind::NoStatusNotifierHost, std::move(detail)});
}

}  // namespace

std::expected<void, TrayIconError> probe_status_notifier_host(std::chrono::milliseconds timeout) {
  const process::TrayHostAnswer answer = process::ask_tray_host(timeout);
  // A string is the reason no answer was had. It is handled first because std::get<bool> would
  // throw on it.
  if (const auto* reason = std::get_if<std::string>(&answer)) return no_host(*reason);
  if (!std::get<bool>(answer)) return no_host("no StatusNotifier host is registered");
  return {};
}

}  // namespace tarnwell::shell
