#pragma once

#include <functional>

namespace tarnwell::app {

// For a program without the desktop shell (tarnwell-dev): blocks SIGTERM, SIGINT and SIGHUP in
// the calling thread, and so in every thread started after it, and starts a thread that waits
// for them. On the first one, `end` runs on that thread, then the signal takes its default
// effect (the process ends by it). Call once, first thing in `main`, before any thread starts.
void end_on_signals(std::function<void()> end);

}  // namespace tarnwell::app
