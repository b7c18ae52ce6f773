/*
 * Lets tests written as plain sequential code drive a GTK application whose work finishes in main
 * loop callbacks. Waiting is mostly done by run_until, which turns the default main context until
 * a condition holds. Scripts go through start_evaluate, whose callback on_evaluated fills an
 * Evaluation shared with the waiting caller; evaluate, wait_in_page and evaluate_blocking differ
 * in how they wait for it and report failure. build_app puts the application together, with a fake
 * watcher if asked, and returns once the tray has settled or a time limit has passed.
 */
#include "shell/support/gui.hpp"

#include <cairo.h>
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

#include "process/process_manager.hpp"
#include "shell/program.hpp"
#include "shell/support/fake_watcher.hpp"
#include "shell/system_tray.hpp"

namespace tarnwell::testing {
namespace {

// Takes over the heap-allocated shared_ptr that start_evaluate passed as user data. That share
// keeps the Evaluation alive when the waiting caller has timed out and dropped its own, so a late
// answer still has somewhere to go.
void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Evaluation>> kept(
      static_cast<std::shared_ptr<Evaluation>*>(data));
  Evaluation* evaluation = kept->get();
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  evaluation->done = true;
  if (value == nullptr) {
    evaluation->result = std::unexpected(std::string(error->message));
    g_error_free(error);
    return;
  }
  // A body that returns nothing gives undefined, which has no JSON form; it becomes a default Json
  // and counts as success, not as an error.
  char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  evaluation->result = text ? json::Json::parse(text) : json::Json();
  g_free(text);
  g_object_unref(value);
}

}  // namespace

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout, and one that comes true in the last turn still counts. A callback that runs long can
// overrun the deadline, as it is looked at only between turns.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The turn doesn't block, so a condition fulfilled by another thread, such as a future from
    // the fake watcher, is noticed without any event on this loop. The short sleep when nothing is
    // pending avoids spinning.
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

// The condition never holds, so run_until always ends by its timeout and its result means nothing
// here.
void run_for(std::chrono::milliseconds duration) {
  run_until([] { return false; }, duration);
}

// If several dialogs are visible, the last in the list is returned. Only the list is freed; the
// dialog still belongs to GTK, so the caller must not release it.
GtkFileChooserDialog* shown_file_dialog() {
  GtkFileChooserDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(window->data) &&
        gtk_widget_get_visible(GTK_WIDGET(window->data))) {
      found = GTK_FILE_CHOOSER_DIALOG(window->data);
    }
  }
  g_list_free(windows);
  return found;
}

std::shared_ptr<Evaluation> start_evaluate(WebKitWebView* view, std::string_view body) {
  auto evaluation = std::make_shared<Evaluation>();
  // The length -1 below means null-terminated text, which a string_view doesn't promise, hence the
  // copy.
  const std::string script(body);
  webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_evaluated,
                                                 new std::shared_ptr<Evaluation>(evaluation));
  return evaluation;
}

// Waits for run_until's default time. After a timeout the script isn't cancelled; its late result
// goes into an Evaluation that nobody reads.
json::Json evaluate(WebKitWebView* view, std::string_view body) {
  auto evaluation = start_evaluate(view, body);
  if (!run_until([&] { return evaluation->done; })) return {{"exception", "timed out"}};
  if (!evaluation->result.has_value()) return {{"exception", evaluation->result.error()}};
  return *evaluation->result;
}

// The condition is wrapped so that an exception counts as "not yet": reading a property of an
// element that doesn't exist yet gives undefined instead of ending the wait. A syntax error is not
// caught by that wrapper; it fails the whole script and comes back as the error at once.
std::expected<json::Json, std::string> wait_in_page(WebKitWebView* view, std::string_view condition,
                                                    std::string_view what,
                                                    std::chrono::seconds guard) {
  // Driven by the page's own changes, not by a clock: a slow machine only makes it later.
  const std::string check = fmt::format(
      "const check = () => {{ try {{ return ({}); }} catch (e) {{ return undefined; }} }};",
      condition);
  // The condition is checked once before observing, since the observer reports only later changes.
  // It is looked at again only when nodes, attributes or text change: a script variable or an
  // input's value changing on its own doesn't wake it.
  auto waiting = start_evaluate(view, check + R"js(
    const now = check();
    if (now) return now;
    return await new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        const value = check();
        if (value) { observer.disconnect(); resolve(value); }
      });
      observer.observe(document, { subtree: true, childList: true, attributes: true,
                                   characterData: true });
    });)js");
  if (run_until([&] { return waiting->done; }, guard)) return waiting->result;
  const json::Json last = evaluate(
      view, check + " return [check() ?? null, location.pathname, document.body.innerText];");
  return std::unexpected(fmt::format("waited {} s for {} ({}); last [value, address, text]: {}",
                                     guard.count(), what, condition, last.dump()));
}

// Each turn sleeps until an event arrives, so the timer is what wakes the loop when the page stays
// silent.
json::Json evaluate_blocking(WebKitWebView* view, std::string_view body,
                             std::chrono::milliseconds timeout) {
  auto evaluation = start_evaluate(view, body);
  bool timed_out = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(timeout.count()),
      +[](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!evaluation->done && !timed_out) g_main_context_iteration(nullptr, TRUE);
  // A timer that fired has removed itself, and removing it again would make GLib complain. One
  // that has not fired must go, because it points to `timed_out` on this stack frame.
  if (!timed_out) g_source_remove(timer);
  // Asks for `done`, not `timed_out`: both can be set in the same turn, and then the result is
  // still used.
  if (!evaluation->done) return {{"exception", "timed out"}};
  if (!evaluation->result.has_value()) return {{"exception", evaluation->result.error()}};
  return *evaluation->result;
}

// Both texts are inserted as they are: handler "h" and message "{a: 1}" give a call of
// messageHandlers.h.postMessage({a: 1}). A reply that isn't valid JSON also ends in the catch and
// is returned as rejected.
std::string post_to_handler(std::string_view handler, std::string_view message) {
  return fmt::format(
      "try {{ return JSON.parse(await window.webkit.messageHandlers.{}.postMessage({})); }}"
      " catch (e) {{ return {{rejected: e.message}}; }}",
      handler, message);
}

namespace {

// A key event for `widget`'s window as the keyboard would send it, with the key's hardware code.
GdkEvent* new_key_event(GtkWidget* widget, GdkEventType type, guint keyval, GdkModifierType state) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkEvent* event = gdk_event_new(type);
  // gdk_event_free releases the event's window, so the event needs a reference of its own. The
  // widget must be realised, or there is no window to take.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Takes the first key that produces `keyval` in the current keymap; if there is none, the
  // hardware code stays 0.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                        &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  return event;
}

}  // namespace

// Hands the press straight to the view, bypassing the toplevel window's key handling, and sends no
// release. Use the GtkWindow overload when the window's own shortcuts matter.
void press_key(WebKitWebView* view, guint keyval, GdkModifierType state) {
  GdkEvent* event = new_key_event(GTK_WIDGET(view), GDK_KEY_PRESS, keyval, state);
  gtk_widget_event(GTK_WIDGET(view), event);
  gdk_event_free(event);
}

// The address is checked too because a view that has not begun any load also reports that it isn't
// loading.
bool wait_for_load(WebKitWebView* view) {
  return run_until([view] {
    return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr;
  });
}

// Connects before starting the load so that its end can't be missed. WebKit reports a failed load
// as finished as well, so true means that loading ended, not that the page arrived.
bool load(WebKitWebView* view, const char* uri) {
  bool finished = false;
  const gulong handler = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
      }),
      &finished);
  webkit_web_view_load_uri(view, uri);
  const bool loaded = run_until([&] { return finished; });
  // The handler points to the local `finished`, so it has to be disconnected before returning,
  // also after a timeout.
  g_signal_handler_disconnect(view, handler);
  return loaded;
}

void press_key(GtkWindow* window, guint key, GdkModifierType modifiers) {
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = new_key_event(GTK_WIDGET(window), type, key, modifiers);
    // GTK's main event dispatch, so the window sees the key first and can act on a shortcut or
    // pass it to the focused widget.
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  run_for(std::chrono::milliseconds(50));
}

// Needs a built application: `app` is null when build_app failed, so tests check that first.
shell::Window& TestApp::window() const { return *app->get_window(shell::kMainWindowLabel); }

WebKitWebView* TestApp::view() const {
  GtkWidget* content = window().content();
  return content ? WEBKIT_WEB_VIEW(content) : nullptr;
}

// Without the variable nothing is taken and the result is true, so a test can assert on it in
// ordinary runs.
bool snapshot_if_asked(WebKitWebView* view, const std::string& name) {
  const char* folder = std::getenv("TARNWELL_SCREENSHOTS");
  if (folder == nullptr) return true;
  // The page cross-fades for 300 ms after a menu click.
  run_for(std::chrono::milliseconds(700));
  struct Pending {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  };
  auto pending = std::make_shared<Pending>();
  // As with Evaluation, the callback owns a share of its own, so a snapshot that arrives after the
  // timeout doesn't write to freed memory.
  auto* held = new std::shared_ptr<Pending>(pending);
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* owner = static_cast<std::shared_ptr<Pending>*>(data);
        (*owner)->surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        (*owner)->done = true;
        delete owner;
      },
      held);
  if (!run_until([&] { return pending->done; }) || pending->surface == nullptr) return false;
  std::filesystem::create_directories(folder);
  const bool written =
      cairo_surface_write_to_png(pending->surface,
                                 (std::filesystem::path(folder) / (name + ".png")).c_str()) ==
      CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pending->surface);
  return written;
}

TestApp build_app(TrayHost host, shell::Invoker invoke, commands::State state) {
  TestApp test;
  // The watcher must own its name before the application is built, so that the tray finds a host
  // at its first look.
  if (host == TrayHost::Present) test.watcher = std::make_shared<FakeStatusNotifierWatcher>(true);
  auto config = shell::shell_config(
      invoke ? std::move(invoke)
             : [](std::string_view command, json::Json, commands::Responder respond) {
                 respond(std::unexpected("command " + std::string(command) + " not found"));
               });
  if (!state.process_manager) {
    state.process_manager = std::make_shared<process::ProcessManager>();
  }
  auto app = shell::Application::build(std::move(state), std::move(config));
  // On failure the returned TestApp has a null `app`, which the caller has to check.
  if (!app.has_value()) return test;
  test.app = std::move(*app);
  // The tray's first answer comes on the main loop: the icon shown, or the window instead.
  shell::Application& built = *test.app;
  (void)run_until(
      [&] {
        // With a host the wait is for the icon; without one, for the main window that is shown in
        // its place. The outcome is dropped on purpose: after 10 s the application is returned as
        // it stands, and the test's own checks report what is wrong.
        return host == TrayHost::Present ? built.tray_shown()
                                         : built.get_window(shell::kMainWindowLabel)->is_visible();
      },
      std::chrono::seconds(10));
  return test;
}

}  // namespace tarnwell::testing
