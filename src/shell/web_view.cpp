/*
 * Builds the WebKitGTK view for the front end and closes off the ways a browser would let the user
 * or the page leave it. `create_web_view` puts scheme, page channels, scripts and settings in
 * place before the view exists, then connects signal handlers that veto navigation, menus, keys,
 * buttons and zoom. `load_page` starts the first load afterwards, and its address passes through
 * the same policy handler as later ones. `set_window_frame` can be called again at will; the
 * script it last added is kept on the view itself, so there is no state outside the GTK objects
 * except the cached background colour.
 */
#include "shell/web_view.hpp"

#include <string>
#include <utility>

#include "base/logger.hpp"
#include "shell/app_scheme.hpp"
#include "shell/browser_input.hpp"
#include "shell/file_dialog.hpp"

namespace tarnwell::shell {
namespace {

constexpr std::string_view kTarget = "tarnwell::shell::web_view";

// TRUE tells WebKit that the decision has been made here; FALSE leaves it to the default handling,
// which lets an app address load.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // A response decision is a different type without a navigation action, so it must leave before
  // the cast below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // The address may be null; it is then treated as empty text, so that building the view never
  // reads a null pointer.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  // The page's route follows its side menu only.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    logger::warn(kTarget, "Refused to open a new window for {}", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Comes after the history check, because a back or forward target is usually an app page and
  // would pass here.
  if (!is_app_uri(target)) {
    logger::warn(kTarget, "Refused navigation to {}", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The engine's own menu (Back, Forward, Stop, Reload) has no place in the app.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

// TRUE ends the event here, before the engine acts on it; any other key goes on to the page.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
  return is_browser_key(event->keyval, static_cast<GdkModifierType>(event->state));
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer) {
  return is_history_button(event->button);
}

// Ctrl with the wheel zooms a browser page.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  return (event->state & GDK_CONTROL_MASK) != 0;
}

// Whatever way a zoom still comes in (a pinch on a touchpad), the page stays at its size.
void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  // Setting the level raises the same notification again; the nested call finds 1.0 and stops, so
  // the comparison is what ends the recursion.
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// Back and forward within one document (entries the page pushed) never ask the navigation
// policy, so the page gets no such entries: every push replaces the current one.
constexpr const char* kSingleHistoryEntry =
    "History.prototype.pushState = History.prototype.replaceState;";

// Injection at document start puts the replacement in place before the page's own scripts can call
// `pushState`. The manager holds its own reference, so the local one is dropped.
void add_single_history_entry(WebKitUserContentManager* content) {
  WebKitUserScript* script =
      webkit_user_script_new(kSingleHistoryEntry, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

constexpr const char* kFrameScriptKey = "tarnwell-frame-script";

// The page's colour from the bundle, read once.
const GdkRGBA& bundled_page_background() {
  // The colour is returned by value, so the bytes can be released once it has been parsed. Without
  // the bundled page the search runs on empty text and yields the default grey.
  static const GdkRGBA colour = [] {
    GBytes* bytes = bundle_lookup("ui/index.html");
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    const GdkRGBA found = page_background(data ? std::string_view(data, size) : "");
    if (bytes) g_bytes_unref(bytes);
    return found;
  }();
  return colour;
}

void configure(WebKitSettings* settings) {
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  // The prefix comes from `page_uri`, as do the addresses in `load_page`, so the two can't drift
  // apart.
  const std::string root = page_uri("/");
  return uri.starts_with(root);
}

GtkWidget* create_web_view(Invoker invoker, GtkWindow* dialog_parent) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // A single small page: no need for WebKit's larger caches.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  attach_invoke_channel(content, std::move(invoker));
  attach_file_dialog(content, dialog_parent);
  add_single_history_entry(content);

  WebKitSettings* settings = webkit_settings_new();
  configure(settings);

  // Context and content manager can be set only at construction, hence `g_object_new` with
  // properties. The view takes its own references, and the three local ones are released right
  // after.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  // Press and release share one handler, so the engine doesn't get half a click of a history
  // button.
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
  // Nothing dropped from outside (a file, a link) may reach the page.
  gtk_drag_dest_unset(view);
  // No white box while the page's first frame is on its way.
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &bundled_page_background());
  return view;
}

void load_page(WebKitWebView* view, std::string_view path) {
  webkit_web_view_load_uri(view, page_uri(path).c_str());
}

void set_window_frame(WebKitWebView* view, bool framed) {
  const char* script = framed ? "document.documentElement.dataset.windowFrame = 'desktop';"
                              : "delete document.documentElement.dataset.windowFrame;";
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // The document loaded later starts with the state, the one shown now changes at once.
  if (auto* old =
          static_cast<WebKitUserScript*>(g_object_get_data(G_OBJECT(view), kFrameScriptKey))) {
    // Must precede the `g_object_set_data_full` below, which releases the old script. Left in
    // place, old scripts would pile up and all run in each new document.
    webkit_user_content_manager_remove_script(content, old);
  }
  WebKitUserScript* start =
      webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, start);
  // The view owns this reference: it is released when the next call replaces it or when the view
  // is finalised.
  g_object_set_data_full(G_OBJECT(view), kFrameScriptKey, start, [](gpointer kept) {
    webkit_user_script_unref(static_cast<WebKitUserScript*>(kept));
  });
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// For example, `name="theme-color" content="#102030"` gives 16/255, 32/255 and 48/255. The search
// is plain text, so `content` counts only when it follows `name`.
GdkRGBA page_background(std::string_view document) {
  GdkRGBA colour{0x21 / 255.0, 0x21 / 255.0, 0x21 / 255.0, 1.0};
  constexpr std::string_view kMeta = "name=\"theme-color\"";
  constexpr std::string_view kContent = "content=\"";
  const auto meta = document.find(kMeta);
  if (meta == std::string_view::npos) return colour;
  const auto tag_end = document.find('>', meta);
  const auto content = document.find(kContent, meta);
  // A `content` beyond the closing `>` belongs to a later tag, so the default stands.
  if (content == std::string_view::npos || content > tag_end) return colour;
  const auto value_start = content + kContent.size();
  const auto value_end = document.find('"', value_start);
  if (value_end == std::string_view::npos) return colour;
  // The parser needs terminated text, which a slice of the document isn't.
  const std::string value(document.substr(value_start, value_end - value_start));
  GdkRGBA parsed;
  // Parsing into a separate variable keeps the default intact when the value is no valid colour.
  if (gdk_rgba_parse(&parsed, value.c_str())) colour = parsed;
  return colour;
}

}  // namespace tarnwell::shell
