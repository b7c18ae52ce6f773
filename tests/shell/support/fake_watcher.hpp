#pragma once

#include <atomic>
#include <expected>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gio/gio.h>

namespace tarnwell::testing {

// A StatusNotifier watcher on the session bus, as a desktop with a tray runs it, which also acts
// as the tray's host: it calls the registered items as a tray does. It answers on a thread and
// connection of its own, so the code under test may run its main loop meanwhile. The name is
// owned once the constructor returns and released by the destructor.
class FakeStatusNotifierWatcher {
 public:
  explicit FakeStatusNotifierWatcher(bool host_registered);
  ~FakeStatusNotifierWatcher();
  FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher&) = delete;
  FakeStatusNotifierWatcher& operator=(const FakeStatusNotifierWatcher&) = delete;

  // How many indicators have registered with the watcher so far.
  int registered_items() const { return items_.load(); }
  // The service the last indicator registered, or empty.
  std::string last_item() const;
  // Says that a host now runs or no longer does, as a watcher does when a tray starts or ends.
  void set_host_registered(bool registered);

  // Calls `method` of `interface` at `path` of the last registered item with `arguments` (a
  // GVariant tuple in text form, "()" for none), as a tray host does. The future holds the
  // reply in GVariant text form, or the error's message. The caller runs its own main loop until
  // the future is ready.
  std::future<std::expected<std::string, std::string>> call_item(std::string path,
                                                                 std::string interface,
                                                                 std::string method,
                                                                 std::string arguments = "()");

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                      gpointer self);
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError**, gpointer self);

  std::atomic<bool> host_registered_;
  std::atomic<int> items_{0};
  mutable std::mutex mutex_;
  std::string last_item_;
  std::thread thread_;
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace tarnwell::testing
