#pragma once

// The display's real pointer, moved and pressed through XTest as a user's hand does, so that
// what the desktop puts over the window (a tooltip window) gets the events as it would. Kept apart
// from the tests, as Xlib's macros (None, Bool, True) clash with GoogleTest's names.
namespace tarnwell::testing {

class RealPointer {
 public:
  // For points given relative to the window of `widget` (a GtkWidget, realised).
  explicit RealPointer(void* widget);
  // Moves the pointer to (x, y) of the widget's window.
  void move(int x, int y) const;
  // Presses and releases the first button where the pointer is.
  void click() const;

 private:
  void* display_;
  int left_ = 0;
  int top_ = 0;
};

}  // namespace tarnwell::testing
