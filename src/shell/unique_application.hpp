#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "shell/shell_error.hpp"

namespace tarnwell::shell {

// The program's name on the session bus, by which a second start finds the running one.
inline constexpr const char* kApplicationId = "org.tarnwell.Tarnwell";

// The desktop's standard single-instance application (a GtkApplication) under one id. Main
// thread only; one per process.
class UniqueApplication {
 public:
  // Starts GTK and registers `id` on the session bus. When another process holds the id and
  // answers, this one is its remote: `is_remote`; one that is ending is waited for (2 s at the
  // most) and this one takes the id. Without a session bus every start is a primary of its own
  // (no bus is launched for it). Fails with `DisplayUnavailable` when GTK has no display.
  static std::expected<std::unique_ptr<UniqueApplication>, ShellError> claim(
      const std::string& id = kApplicationId);
  ~UniqueApplication();
  UniqueApplication(const UniqueApplication&) = delete;
  UniqueApplication& operator=(const UniqueApplication&) = delete;

  // Whether another process is the running instance.
  bool is_remote() const;
  // Remote only: asks the running instance to activate (show its window), with this start's
  // startup-notification data, and returns once the request has been sent.
  void activate_remote();
  // Primary only: `on_activate` runs on the main loop each time another start asks, and at once
  // when one asked before this call.
  void serve(std::function<void()> on_activate);

 private:
  explicit UniqueApplication(GtkApplication* app) : app_(app) {}
  static void on_activate_signal(GApplication*, gpointer self);
  GtkApplication* app_;
  std::function<void()> on_activate_;
  bool activation_pending_ = false;
};

}  // namespace tarnwell::shell
