/*
 * Finds windows by title on an X display, waits for them to be shown and asks them to close. A
 * search walks the window tree down from the root window; waiting repeats that search and then
 * checks the map state of what it found. One connection serves all of this, opened by the
 * constructor and closed by the destructor. When the open fails the title searches find nothing,
 * while viewable and request_close need an open connection.
 */
#include "app/x_display.hpp"

#include <string_view>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarnwell::testing {
namespace {

::Display* as_display(void* display) { return static_cast<::Display*>(display); }

// Windows come and go while the tree is walked; Xlib's default handler would end the test.
int ignore_errors(::Display*, XErrorEvent*) { return 0; }

}  // namespace

// Xlib keeps one error handler per process, so this one also covers other connections and outlives
// the object.
XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(ignore_errors); }

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(as_display(display_));
}

std::optional<XDisplay::WindowId> XDisplay::find(const char* title, int width, int height) const {
  if (!display_) return std::nullopt;
  return find(DefaultRootWindow(as_display(display_)), title, width, height);
}

// Depth first, a parent before its children, so the first match in that order wins when several
// windows share a title.
std::optional<XDisplay::WindowId> XDisplay::find(WindowId parent, const char* title, int width,
                                                 int height) const {
  ::Display* display = as_display(display_);
  char* name = nullptr;
  if (XFetchName(display, parent, &name) && name) {
    bool match = std::string_view(name) == title;
    XFree(name);
    XWindowAttributes attributes;
    // A window destroyed since its name was read makes the call return zero, and the size fields,
    // then unset, are not looked at.
    match = match && XGetWindowAttributes(display, parent, &attributes) &&
            (width == kAnySize || attributes.width == width) &&
            (height == kAnySize || attributes.height == height);
    if (match) return parent;
  }
  ::Window root;
  ::Window up;
  ::Window* children = nullptr;
  unsigned count = 0;
  std::optional<WindowId> found;
  if (XQueryTree(display, parent, &root, &up, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = find(children[i], title, width, height);
    if (children) XFree(children);
  }
  return found;
}

std::optional<XDisplay::WindowId> XDisplay::await_shown(const char* title,
                                                        std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto window = find(title);
    if (window && viewable(*window)) return window;
    // Checked after the search, so even a zero timeout gets one look.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool XDisplay::viewable(WindowId window) const {
  XWindowAttributes attributes;
  // A mapped window under an unmapped ancestor is IsUnviewable, and so not shown yet.
  return XGetWindowAttributes(as_display(display_), window, &attributes) &&
         attributes.map_state == IsViewable;
}

void XDisplay::request_close(WindowId window) const {
  ::Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  // XSendEvent may leave the request in Xlib's output buffer, and nothing after it here would push
  // it out.
  XFlush(display);
}

}  // namespace tarnwell::testing
