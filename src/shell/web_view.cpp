#include "shell/web_view.hpp"

#include <string>
#include <utility>

#include "base/logger.hpp"
#include "shell/app_scheme.hpp"
#include "shell/file_dialog.hpp"

namespace tarnwell::shell {
namespace {

constexpr std::string_view kTarget = "tarnwell::shell::web_view";

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    logger::warn(kTarget, "Refused to open a new window for {}", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!is_app_uri(target)) {
    logger::warn(kTarget, "Refused navigation to {}", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void configure(WebKitSettings* settings) {
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
}

}  // namespace

bool is_app_uri(std::string_view uri) {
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

  WebKitSettings* settings = webkit_settings_new();
  configure(settings);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  return view;
}

void load_page(WebKitWebView* view, std::string_view path) {
  webkit_web_view_load_uri(view, page_uri(path).c_str());
}

}  // namespace tarnwell::shell
