/*
 * Shows in the tray menu which emulators stopped or were restarted, and why. The process manager's
 * callback only queues `on_idle`; `refresh` then reads the current report on the main loop and
 * replaces the notices if their text changed. The follower lives as long as the main window's
 * object data, and its `alive` flag guards idle calls that outlast it.
 */
#include "shell/tray_notices.hpp"

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "shell/system_tray.hpp"

namespace tarnwell::shell {
namespace {

// In bytes, with the closing "..." included.
constexpr std::size_t kMaxNotice = 120;
constexpr const char* kFollowerKey = "tarnwell-emulator-notices";

std::string notice(std::string_view name, const process::EmulatorState& state) {
  std::string line;
  if (state.running) {
    line = fmt::format("{} restarted after it stopped: {}", name, state.reason);
  } else {
    line = fmt::format("{} stopped: {}{}", name, state.reason,
                       state.restarting ? " (restarting)" : "");
  }
  if (line.size() <= kMaxNotice) return line;
  // Cuts at byte 117 or before, never inside a character: if a two-byte character fills bytes 116
  // and 117, the cut moves to 116 and the line ends up 119 bytes long.
  std::size_t end = kMaxNotice - 3;
  while (end > 0 && !text::is_utf8_char_boundary(line, end)) --end;
  return line.substr(0, end) + "...";
}

// Follows one manager for one app; owned by the main window (as its object data).
struct Follower {
  Application* app;
  std::shared_ptr<process::ProcessManager> manager;
  std::uint64_t subscription = 0;
  // Cleared when the window goes; read by idle callbacks that may still be queued.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::vector<std::string> shown;
};

void refresh(Follower& follower) {
  if (follower.app->tray_icon() == nullptr) return;
  const auto lines = emulator_notices(follower.manager->report());
  // Several queued calls may find the same report; the menu is touched only for new text.
  if (lines == follower.shown) return;
  follower.shown = lines;
  Application* app = follower.app;
  // The click captures the application and not the follower, so it does not depend on the
  // follower's life.
  set_menu_notices(follower.app->tray_icon()->menu(), lines,
                   [app] { system_tray_event_handler(*app, TrayEvent{"show"}); });
}

struct Pending {
  std::weak_ptr<bool> alive;
  Follower* follower;
};

gboolean on_idle(gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // The flag is read before `follower` is followed, as that pointer may dangle once the window is
  // gone.
  if (auto alive = pending->alive.lock(); alive && *alive) refresh(*pending->follower);
  return G_SOURCE_REMOVE;
}

void end_following(gpointer data) {
  std::unique_ptr<Follower> follower(static_cast<Follower*>(data));
  *follower->alive = false;
  follower->manager->unsubscribe(follower->subscription);
}

}  // namespace

// An emulator without a reason gives no line, so the list is empty as long as neither has one to
// tell.
std::vector<std::string> emulator_notices(const process::EmulatorReport& report) {
  std::vector<std::string> lines;
  if (!report.webauthn.reason.empty()) lines.push_back(notice("FIDO emulator", report.webauthn));
  if (!report.pcsc.reason.empty()) lines.push_back(notice("PC/SC emulator", report.pcsc));
  return lines;
}

void set_menu_notices(DBusMenu& menu, const std::vector<std::string>& lines,
                      std::function<void()> on_click) {
  menu.set_notices(lines, std::move(on_click));
}

void follow_emulator_notices(Application& app) {
  Window* window = app.get_window(kMainWindowLabel);
  if (window == nullptr || app.tray_icon() == nullptr || !app.state().process_manager) return;
  auto* follower = new Follower{&app, app.state().process_manager};
  std::weak_ptr<bool> alive = follower->alive;
  // Called on the manager's threads: the work is handed to the main loop.
  follower->subscription =
      follower->manager->subscribe([alive, follower](const process::EmulatorReport&) {
        g_idle_add(on_idle, new Pending{alive, follower});
      });
  // The window now owns the follower. Following again for the same window replaces the data under
  // this key, which runs `end_following` on the earlier follower.
  g_object_set_data_full(G_OBJECT(window->gtk_window()), kFollowerKey, follower, end_following);
  // Comes after subscribing, so that a change between the two steps is not missed, and shows what
  // the report already holds.
  refresh(*follower);
}

}  // namespace tarnwell::shell
