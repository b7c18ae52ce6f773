#pragma once

#include <chrono>
#include <optional>

// The test display as a window manager sees it. Kept apart from the tests, as Xlib's macros
// (None, Bool, Status) clash with GoogleTest's names.
namespace tarnwell::testing {

class XDisplay {
 public:
  using WindowId = unsigned long;
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // The window with this title and size, if any. (GTK's hidden client leader window carries
  // the program's title too.)
  std::optional<WindowId> find(const char* title, int width, int height) const;
  // The window with this title, whatever its size.
  std::optional<WindowId> find(const char* title) const { return find(title, kAnySize, kAnySize); }
  // The window with this title once it is shown, within `timeout`; nothing when it is not.
  std::optional<WindowId> await_shown(const char* title, std::chrono::milliseconds timeout) const;
  // Whether the window is mapped and visible on the screen.
  bool viewable(WindowId window) const;
  // Asks the window to close, as a window manager does when the user closes it.
  void request_close(WindowId window) const;

 private:
  static constexpr int kAnySize = -1;
  std::optional<WindowId> find(WindowId parent, const char* title, int width, int height) const;
  void* display_;
};

}  // namespace tarnwell::testing
