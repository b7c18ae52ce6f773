#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "base/json.hpp"
#include "shell/application.hpp"
#include "shell/support/fake_watcher.hpp"

namespace tarnwell::testing {

// Runs the GTK main loop until `done` holds or `timeout` passes; false on timeout.
bool run_until(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs the main loop for `duration`.
void run_for(std::chrono::milliseconds duration);

// The visible file chooser dialog, or null. Without a portal (a test session has none) the native
// dialog is a GTK dialog of the app's.
GtkFileChooserDialog* shown_file_dialog();

// A script running in the page.
struct Evaluation {
  bool done = false;
  std::expected<json::Json, std::string> result = std::unexpected(std::string("not finished"));
};

// Starts `body` as the body of an async function in the page (it may `await` and `return`);
// once done, the result is the returned value as JSON, or the exception's message.
std::shared_ptr<Evaluation> start_evaluate(WebKitWebView* view, std::string_view body);

// Runs `body` as above and waits for its result: the returned value, or {"exception": message}
// when the script threw or did not finish.
json::Json evaluate(WebKitWebView* view, std::string_view body);

// Waits until `condition` (a JavaScript expression) is truthy in the page, looking again at each
// change of the page's document, and gives its value. `guard` only keeps a hang from lasting:
// past it the error says that the wait for `what` (what the page should have come to show)
// ended after that many seconds, with the condition's last value.
std::expected<json::Json, std::string> wait_in_page(
    WebKitWebView* view, std::string_view condition, std::string_view what,
    std::chrono::seconds guard = std::chrono::seconds(90));

// As `evaluate`, but the main loop blocks between events as the program's does (run_until
// sleeps up to 1 ms when idle, which a measurement in the page would count): for benchmarks.
// {"exception": "timed out"} after `timeout`.
json::Json evaluate_blocking(WebKitWebView* view, std::string_view body,
                             std::chrono::milliseconds timeout = std::chrono::minutes(2));

// A script body for `evaluate` that posts `message` (a JavaScript expression) to the page's
// handler with reply `handler`: it returns the value of the reply's JSON text, or
// {rejected: message}.
std::string post_to_handler(std::string_view handler, std::string_view message);

// A key press as the desktop delivers it to the focused view.
void press_key(WebKitWebView* view, guint keyval,
               GdkModifierType state = static_cast<GdkModifierType>(0));

// Waits until the view has finished loading its page.
bool wait_for_load(WebKitWebView* view);

// Loads `uri` in the view and waits until that load has finished.
bool load(WebKitWebView* view, const char* uri);

// Saves what `view` shows as $TARNWELL_SCREENSHOTS/<name>.png once a page's cross-fade has ended,
// when that variable is set; false when the snapshot could not be taken or written.
bool snapshot_if_asked(WebKitWebView* view, const std::string& name);

// Delivers a press and release of `key` with `modifiers` to `window` as the keyboard would, and
// runs the main loop briefly.
void press_key(GtkWindow* window, guint key, GdkModifierType modifiers);

// Which tray the desktop offers a test application.
enum class TrayHost { Present, Absent };

// The application as the program builds it (the tray menu and hooks of system_tray, the main
// window's settings), with `invoke` as the back end (by default one that knows no command),
// `state` as the program's state (by default an empty process manager and nothing else) and no
// set-up hook. With a present host a
// fake StatusNotifier watcher runs on the test's session bus for the application's lifetime.
// Returns once the tray has given its first answer (the icon shown, or the window instead).
struct TestApp {
  std::unique_ptr<shell::Application> app;
  std::shared_ptr<FakeStatusNotifierWatcher> watcher;
  shell::Window& window() const;
  // The window's web view; null before the window was first shown.
  WebKitWebView* view() const;
};
TestApp build_app(TrayHost host, shell::Invoker invoke = {}, commands::State state = {});

}  // namespace tarnwell::testing
