#pragma once

#include <thread>

#include <gio/gio.h>

namespace tarnwell::testing {

// A StatusNotifier watcher on the session bus, as a desktop with a tray runs it. It answers on
// a thread and connection of its own, so the code under test may call it synchronously from
// the main thread. The name is owned once the constructor returns and released by the
// destructor.
class FakeStatusNotifierWatcher {
 public:
  explicit FakeStatusNotifierWatcher(bool host_registered);
  ~FakeStatusNotifierWatcher();
  FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher&) = delete;
  FakeStatusNotifierWatcher& operator=(const FakeStatusNotifierWatcher&) = delete;

 private:
  void serve(bool host_registered);
  std::thread thread_;
  GMainContext* context_;
  GMainLoop* loop_;
};

}  // namespace tarnwell::testing
