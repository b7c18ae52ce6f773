#pragma once

#include <string>

namespace tarnwell::shell {

// How a window is made. Sizes are the content's, in logical pixels.
struct WindowSettings {
  std::string label;  // the name the program finds the window by
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool decorated = true;
  bool visible_at_start = true;
  bool skip_taskbar = false;
  std::string page_path = "/";  // the front end's path the page opens at
};

}  // namespace tarnwell::shell
