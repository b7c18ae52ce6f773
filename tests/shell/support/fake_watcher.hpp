#pragma once

#include <atomic>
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

  // How many indicators have registered with the watcher so far.
  int registered_items() const { return items_.load(); }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                      gpointer self);
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError**, gpointer self);

  bool host_registered_;
  std::atomic<int> items_{0};
  std::thread thread_;
  GMainContext* context_;
  GMainLoop* loop_;
};

}  // namespace tarnwell::testing
